#include "store/migrate.hpp"

#include "core/clock.hpp"
#include "migrations_index.h"  // generated: kMigrations[]
#include "store/dialect.hpp"

namespace quenor::store {

namespace {

// The advisory lock every instance takes around migrating a PostgreSQL database, so instances
// started together against an empty database migrate it once.
constexpr const char* kMigrationLock = "7411620260001";

// Holds the migration lock on a PostgreSQL connection for one scope (nothing on SQLite, whose
// write transactions already exclude each other).
class MigrationLock {
public:
    explicit MigrationLock(Connection& c) : c_(c) {
        if (c_.engine() == Engine::Postgres) c_.exec_script(std::string("SELECT pg_advisory_lock(") + kMigrationLock + ")");
    }
    ~MigrationLock() {
        if (c_.engine() != Engine::Postgres) return;
        try { c_.exec_script(std::string("SELECT pg_advisory_unlock(") + kMigrationLock + ")"); } catch (...) {}
    }

private:
    Connection& c_;
};

}  // namespace

std::vector<Migration> embedded_migrations() {
    std::vector<Migration> out;
    for (const auto& m : kMigrations)
        out.push_back({m.version, m.name, std::string_view(reinterpret_cast<const char*>(m.bytes), m.size)});
    return out;
}

std::string schema_for(Engine engine, std::string_view sql) {
    return engine == Engine::Postgres ? dialect::postgres_schema(std::string(sql)) : std::string(sql);
}

int migrate(Connection& c) {
    MigrationLock lock(c);
    if (c.engine() == Engine::Postgres) c.exec_script(dialect::postgres_prelude());
    c.exec_script(
        "CREATE TABLE IF NOT EXISTS schema_migrations ("
        " version INTEGER PRIMARY KEY, name TEXT NOT NULL, applied_at TEXT NOT NULL)");
    int current = 0;
    {
        Tx tx(c, TxMode::Read);
        current = static_cast<int>(
            tx.query_one("SELECT coalesce(max(version), 0) AS version FROM schema_migrations")->integer("version"));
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
        // Another instance may have applied it since the version was read (on SQLite, whose
        // write transactions exclude each other, this check is what keeps it to one).
        if (tx.query_one("SELECT 1 FROM schema_migrations WHERE version = ?1", {std::int64_t{m.version}})) continue;
        c.exec_script(schema_for(c.engine(), m.sql));
        tx.exec("INSERT INTO schema_migrations(version, name, applied_at) VALUES (?1, ?2, ?3)",
                {std::int64_t{m.version}, m.name, now_iso()});
        tx.commit();
        ++applied;
    }
    return applied;
}

}  // namespace quenor::store
