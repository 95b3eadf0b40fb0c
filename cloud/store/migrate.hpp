// Numbered, append-only schema migrations, embedded in the binary at build time.
// Every file store/migrations/NNNN_<what>.sql becomes one step; the build lists them in order.
// One file serves both engines: it is written as SQLite takes it, store/dialect.cpp rewrites it
// for PostgreSQL.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/db.hpp"

namespace quenor::store {

struct Migration {
    int version;
    std::string name;
    std::string_view sql;
};

// The migrations carried by this binary, in version order.
std::vector<Migration> embedded_migrations();

// A migration's text as `engine` takes it (migrations are written in SQLite's spelling).
std::string schema_for(Engine engine, std::string_view sql);

// Applies every embedded migration newer than the database's, each in its own transaction,
// and records it in schema_migrations. On PostgreSQL it holds an advisory lock meanwhile, so
// instances started together migrate once; the first creates what the dialect needs. Returns how many were applied. Refuses to run against
// a database that is newer than this binary.
int migrate(Connection& c);

}  // namespace quenor::store
