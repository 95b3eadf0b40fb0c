// Numbered, append-only schema migrations, embedded in the binary at build time.
// Every file store/migrations/NNNN_<what>.sql becomes one step; the build lists them in order.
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

// Applies every embedded migration newer than the database's, each in its own transaction,
// and records it in schema_migrations. Returns how many were applied. Refuses to run against
// a database that is newer than this binary.
int migrate(Connection& c);

}  // namespace quenor::store
