// Moving a deployment's records from one database to another (SQLite to PostgreSQL, or back; a
// backup file and back): every table the migrations create, in the order they create it, so a
// row's references arrive before it. Sign-in rate-limit buckets and the secrets are not records
// (the CLI and the backup carry the secrets themselves).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace quenor::store {

struct TableRows {
    std::string table;
    std::int64_t rows = 0;
};

struct CopySummary {
    int tables = 0;
    std::int64_t rows = 0;
};

// The tables that hold a deployment's records, in the order the migrations create them.
const std::vector<std::string>& record_tables();

// The rows of every record table as `tx` sees them, in record_tables() order.
std::vector<TableRows> count_records(Tx& tx);

// True when a record table holds a row that the migrations did not put there themselves.
bool holds_records(Tx& tx);

// Copies every record seen by `source` into `target` (both migrated to this binary's schema,
// `target` holding no records; the rows its migrations wrote give way to the source's), a page of
// rows at a time, so a large table never sits in memory whole. `progress` hears of each table
// once it is copied.
CopySummary copy_tables(Tx& source, Tx& target, const std::function<void(const TableRows&)>& progress = {});

// Copies every record of `from` into `to`: one snapshot of `from` (the service may keep running
// on it), one transaction on `to`. `to` must hold no records yet (refused with StoreError); rows
// that `to`'s own migrations wrote are replaced by `from`'s.
CopySummary copy_records(Database& from, Database& to);

}  // namespace quenor::store
