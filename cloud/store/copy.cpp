#include "store/copy.hpp"

#include <algorithm>
#include <map>
#include <regex>

#include "store/migrate.hpp"

namespace quenor::store {

namespace {

// Tables whose rows are not records of the deployment.
bool is_record_table(const std::string& table) { return table != "rate_limit_buckets" && table != "service_secrets"; }

// Tables a migration fills itself (the base of the stock-movement numbers): a new database
// already holds their rows, which are not records of its own (a copy replaces them).
bool filled_by_migrations(const std::string& table) { return table == "stock_movement_serial_base"; }

// Rows read and written per statement: pages small enough to keep memory flat, and far fewer
// round trips to PostgreSQL than one row at a time. Stored files are read a few at a time.
constexpr std::size_t kPageRows = 2000, kPageRowsWithBytes = 8;
// The most placeholders one statement binds (both engines take far more).
constexpr std::size_t kMostPlaceholders = 2000;

struct Column {
    std::string name;
    bool bytes = false;
};

std::vector<Column> columns_of(Tx& tx, const std::string& table) {
    const char* sql = tx.engine() == Engine::Sqlite
                          ? "SELECT name, upper(type) = 'BLOB' AS bytes FROM pragma_table_info(?1) ORDER BY cid"
                          : "SELECT column_name AS name, data_type = 'bytea' AS bytes FROM information_schema.columns"
                            " WHERE table_schema = current_schema() AND table_name = ?1 ORDER BY ordinal_position";
    std::vector<Column> out;
    for (const auto& r : tx.query(sql, {table})) out.push_back({r.text("name"), r.integer("bytes") != 0});
    return out;
}

// The primary key's columns in key order (none for a table without one).
std::vector<std::string> key_of(Tx& tx, const std::string& table) {
    const char* sql =
        tx.engine() == Engine::Sqlite
            ? "SELECT name FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk"
            : "SELECT k.column_name AS name FROM information_schema.table_constraints c"
              " JOIN information_schema.key_column_usage k ON k.constraint_name = c.constraint_name"
              "  AND k.table_schema = c.table_schema AND k.table_name = c.table_name"
              " WHERE c.table_schema = current_schema() AND c.table_name = ?1 AND c.constraint_type = 'PRIMARY KEY'"
              " ORDER BY k.ordinal_position";
    std::vector<std::string> out;
    for (const auto& r : tx.query(sql, {table})) out.push_back(r.text("name"));
    return out;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Reads a table a page at a time in key order, each page after the last key read (so each read
// is an index search, however far into the table). Names come from our own schema, never from input.
class TablePages {
public:
    TablePages(Tx& tx, const std::string& table, const std::vector<Column>& columns)
        : tx_(tx), key_(key_of(tx, table)) {
        std::vector<std::string> names;
        bool bytes = false;
        for (const auto& c : columns) names.push_back(c.name), bytes = bytes || c.bytes;
        page_rows_ = bytes ? kPageRowsWithBytes : kPageRows;
        select_ = "SELECT " + joined(names) + " FROM " + table;
        for (const auto& k : key_)
            key_at_.push_back(static_cast<std::size_t>(std::find(names.begin(), names.end(), k) - names.begin()));
        if (key_.empty()) return;  // read whole: only tiny tables have no key
        std::string marks;
        for (std::size_t i = 0; i < key_.size(); ++i) marks += (i ? ", ?" : "?") + std::to_string(i + 1);
        const std::string order = " ORDER BY " + joined(key_) + " LIMIT " + std::to_string(page_rows_);
        first_ = select_ + order;
        next_ = select_ + " WHERE (" + joined(key_) + ") > (" + marks + ")" + order;
    }

    // The next page; empty at the end.
    std::vector<Row> next() {
        if (done_) return {};
        if (key_.empty()) {
            done_ = true;
            return tx_.query(select_);
        }
        std::vector<Row> rows = after_.empty() ? tx_.query(first_) : tx_.query(next_, after_);
        if (rows.size() < page_rows_) done_ = true;
        if (!rows.empty()) {
            after_.clear();
            for (std::size_t at : key_at_) after_.push_back(rows.back().cells().at(at));
        }
        return rows;
    }

private:
    Tx& tx_;
    std::vector<std::string> key_;
    std::vector<std::size_t> key_at_;  // the key's columns among the selected ones
    std::size_t page_rows_ = kPageRows;
    std::string select_, first_, next_;
    std::vector<Value> after_;  // the last key read
    bool done_ = false;
};

// Inserts rows into a table many per statement.
class TableWriter {
public:
    TableWriter(Tx& tx, const std::string& table, const std::vector<Column>& columns)
        : tx_(tx), table_(table), width_(columns.size()) {
        std::vector<std::string> names;
        for (const auto& c : columns) names.push_back(c.name);
        head_ = "INSERT INTO " + table + "(" + joined(names) + ") VALUES ";
        per_statement_ =
            std::max<std::size_t>(1, std::min(kPageRows, kMostPlaceholders / std::max<std::size_t>(1, width_)));
    }

    void write(const std::vector<Row>& rows) {
        for (std::size_t at = 0; at < rows.size(); at += per_statement_) {
            const std::size_t n = std::min(per_statement_, rows.size() - at);
            std::vector<Value> values;
            values.reserve(n * width_);
            for (std::size_t i = at; i < at + n; ++i)
                values.insert(values.end(), rows[i].cells().begin(), rows[i].cells().end());
            tx_.exec(statement(n), values);
        }
    }

private:
    const std::string& statement(std::size_t rows) {
        std::string& sql = statements_[rows];
        if (!sql.empty()) return sql;
        sql = head_;
        for (std::size_t r = 0, mark = 1; r < rows; ++r) {
            sql += r ? ", (" : "(";
            for (std::size_t c = 0; c < width_; ++c, ++mark) sql += (c ? ", ?" : "?") + std::to_string(mark);
            sql += ")";
        }
        return sql;
    }

    Tx& tx_;
    std::string table_;
    std::size_t width_;
    std::size_t per_statement_;
    std::string head_;
    std::map<std::size_t, std::string> statements_;  // by rows per statement
};

// On PostgreSQL an identity column numbers on from its highest copied value.
void continue_numbering(Tx& to, const std::string& table) {
    for (const auto& r :
         to.query("SELECT column_name FROM information_schema.columns WHERE table_schema = current_schema()"
                  " AND table_name = ?1 AND is_identity = 'YES'",
                  {table})) {
        const std::string column = r.text("column_name");
        to.query("SELECT setval(pg_get_serial_sequence('" + table + "', '" + column + "'), coalesce(max(" + column +
                 "), 0) + 1, false) FROM " + table);
    }
}

}  // namespace

const std::vector<std::string>& record_tables() {
    static const std::vector<std::string> tables = [] {
        static const std::regex create(R"(CREATE\s+TABLE\s+(?:IF\s+NOT\s+EXISTS\s+)?([a-z_][a-z0-9_]*))",
                                       std::regex::icase);
        std::vector<std::string> out;
        for (const auto& m : embedded_migrations()) {
            const std::string sql(m.sql);
            for (std::sregex_iterator it(sql.begin(), sql.end(), create), end; it != end; ++it)
                if (is_record_table((*it)[1])) out.push_back((*it)[1]);
        }
        return out;
    }();
    return tables;
}

std::vector<TableRows> count_records(Tx& tx) {
    std::vector<TableRows> out;
    for (const auto& table : record_tables())
        out.push_back({table, tx.query_one("SELECT count(*) AS n FROM " + table)->integer("n")});
    return out;
}

bool holds_records(Tx& tx) {
    for (const auto& table : record_tables())
        if (!filled_by_migrations(table) && tx.query_one("SELECT 1 FROM " + table + " LIMIT 1")) return true;
    return false;
}

CopySummary copy_tables(Tx& source, Tx& target, const std::function<void(const TableRows&)>& progress) {
    CopySummary summary;
    const auto& tables = record_tables();
    // The rows the target's own migrations wrote (such as the movement serial base, computed over
    // no movements there) give way to the source's, which its migrations computed over its records.
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) target.exec("DELETE FROM " + *it);
    for (const std::string& table : tables) {
        const auto columns = columns_of(source, table);
        TablePages pages(source, table, columns);
        TableWriter writer(target, table, columns);
        TableRows copied{table, 0};
        for (auto rows = pages.next(); !rows.empty(); rows = pages.next()) {
            writer.write(rows);
            copied.rows += static_cast<std::int64_t>(rows.size());
        }
        if (target.engine() == Engine::Postgres) continue_numbering(target, table);
        summary.rows += copied.rows;
        ++summary.tables;
        if (progress) progress(copied);
    }
    return summary;
}

CopySummary copy_records(Database& from, Database& to) {
    Tx source(from.connection(), TxMode::Snapshot);
    Tx target(to.connection(), TxMode::Write);
    if (holds_records(target)) throw StoreError("the target database already holds records; copy only into a new one");
    const CopySummary summary = copy_tables(source, target);
    target.commit();
    source.commit();
    return summary;
}

}  // namespace quenor::store
