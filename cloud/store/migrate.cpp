#include "store/migrate.hpp"

#include "migrations_index.h"  // generated: kMigrations[]

namespace quenor::store {

std::vector<Migration> embedded_migrations() {
    std::vector<Migration> out;
    for (const auto& m : kMigrations)
        out.push_back({m.version, m.name, std::string_view(reinterpret_cast<const char*>(m.bytes), m.size)});
    return out;
}

int migrate(Connection& c) {
    c.exec_script(
        "CREATE TABLE IF NOT EXISTS schema_migrations ("
        " version INTEGER PRIMARY KEY, name TEXT NOT NULL, applied_at TEXT NOT NULL"
        " DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')))");
    int current = 0;
    {
        Tx tx(c, TxMode::Read);
        current = static_cast<int>(tx.query_one("SELECT coalesce(max(version), 0) FROM schema_migrations")->integer(0));
        tx.commit();
    }
    const auto all = embedded_migrations();
    if (!all.empty() && current > all.back().version)
        throw StoreError("the database was written by a newer quenor-cloud (schema version " +
                         std::to_string(current) + ")");
    int applied = 0;
    for (const auto& m : all) {
        if (m.version <= current) continue;
        Tx tx(c, TxMode::Write);
        c.exec_script(std::string(m.sql));
        tx.exec("INSERT INTO schema_migrations(version, name) VALUES (?1, ?2)", {std::int64_t{m.version}, m.name});
        tx.commit();
        ++applied;
    }
    return applied;
}

}  // namespace quenor::store
