#include "store/copy.hpp"

#include <regex>

#include "store/migrate.hpp"

namespace quenor::store {

namespace {

// The tables the migrations create, in creation order (table names come from our own
// migrations, never from input).
std::vector<std::string> tables_in_creation_order() {
    static const std::regex create(R"(CREATE\s+TABLE\s+(?:IF\s+NOT\s+EXISTS\s+)?([a-z_][a-z0-9_]*))", std::regex::icase);
    std::vector<std::string> out;
    for (const auto& m : embedded_migrations()) {
        const std::string sql(m.sql);
        for (std::sregex_iterator it(sql.begin(), sql.end(), create), end; it != end; ++it) out.push_back((*it)[1]);
    }
    return out;
}

bool copied(const std::string& table) { return table != "rate_limit_buckets" && table != "service_secrets"; }

std::vector<std::string> columns_of(Tx& tx, const std::string& table) {
    const char* sql = tx.engine() == Engine::Sqlite
                          ? "SELECT name FROM pragma_table_info(?1) ORDER BY cid"
                          : "SELECT column_name FROM information_schema.columns"
                            " WHERE table_schema = current_schema() AND table_name = ?1 ORDER BY ordinal_position";
    std::vector<std::string> out;
    for (const auto& r : tx.query(sql, {table})) out.push_back(r.text(0));
    return out;
}

// On PostgreSQL an identity column numbers on from its highest copied value.
void continue_numbering(Tx& to, const std::string& table) {
    for (const auto& r : to.query("SELECT column_name FROM information_schema.columns WHERE table_schema = current_schema()"
                                  " AND table_name = ?1 AND is_identity = 'YES'",
                                  {table})) {
        const std::string column = r.text(0);
        to.query("SELECT setval(pg_get_serial_sequence('" + table + "', '" + column + "'), coalesce(max(" + column +
                 "), 0) + 1, false) FROM " + table);
    }
}

}  // namespace

CopySummary copy_records(Database& from, Database& to) {
    CopySummary summary;
    Tx source(from.connection(), TxMode::Read);
    Tx target(to.connection(), TxMode::Write);
    for (const char* table : {"buyers", "users"})
        if (target.query_one(std::string("SELECT 1 FROM ") + table + " LIMIT 1"))
            throw StoreError("the target database already holds records; copy only into a new one");
    const auto tables = tables_in_creation_order();
    // The rows the target's own migrations wrote (such as the movement serial base, computed over
    // no movements there) give way to the source's, which its migrations computed over its records.
    for (auto it = tables.rbegin(); it != tables.rend(); ++it)
        if (copied(*it)) target.exec("DELETE FROM " + *it);
    for (const std::string& table : tables) {
        if (!copied(table)) continue;
        const auto columns = columns_of(source, table);
        std::string names, marks;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            names += (i ? ", " : "") + columns[i];
            marks += (i ? ", ?" : "?") + std::to_string(i + 1);
        }
        const std::string insert = "INSERT INTO " + table + "(" + names + ") VALUES (" + marks + ")";
        for (const auto& row : source.query("SELECT " + names + " FROM " + table + " ORDER BY 1")) {
            target.exec(insert, row.cells());
            ++summary.rows;
        }
        if (to.engine() == Engine::Postgres) continue_numbering(target, table);
        ++summary.tables;
    }
    target.commit();
    source.commit();
    return summary;
}

}  // namespace quenor::store
