// The one place where SQLite's spelling of SQL becomes PostgreSQL's. Domain SQL and migrations
// are written once, in the spelling SQLite takes; what PostgreSQL spells otherwise is rewritten
// here, and the few SQLite functions PostgreSQL lacks are defined on it (postgres_prelude).
#pragma once

#include <string>

namespace quenor::store::dialect {

// One statement for PostgreSQL: ?N placeholders become $N (a bare ? takes the next number) and
// LIKE becomes ILIKE (SQLite's LIKE ignores ASCII case), COLLATE BINARY becomes COLLATE "C" (bytewise
// order on both). String literals, quoted names and
// comments are left as they are.
std::string postgres_statement(const std::string& sql);

// A migration for PostgreSQL: INTEGER becomes BIGINT (an INTEGER PRIMARY KEY an identity column,
// as SQLite's is a rowid that numbers itself), REAL DOUBLE PRECISION, BLOB BYTEA, COLLATE BINARY
// COLLATE "C".
std::string postgres_schema(const std::string& sql);

// Functions SQLite has and PostgreSQL lacks, created before the migrations run.
const char* postgres_prelude();

}  // namespace quenor::store::dialect
