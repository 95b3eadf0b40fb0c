// Moving a deployment's records from one database to another (SQLite to PostgreSQL, or back):
// every table the migrations create, in the order they create it, so a row's references arrive
// before it. Sign-in rate-limit buckets and the secrets are not records (the CLI moves secrets).
#pragma once

#include <cstdint>

#include "store/db.hpp"

namespace quenor::store {

struct CopySummary {
    int tables = 0;
    std::int64_t rows = 0;
};

// Copies every record of `from` into `to`, in one transaction on each. Both must be migrated to
// this binary's schema; `to` must hold no records yet (refused with StoreError otherwise). Rows
// that `to`'s own migrations wrote are replaced by `from`'s.
CopySummary copy_records(Database& from, Database& to);

}  // namespace quenor::store
