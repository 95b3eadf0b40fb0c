#include "store/db.hpp"

#include <sqlite3.h>

#include <atomic>
#include <stdexcept>

namespace quenor::store {

namespace {

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    const int code = sqlite3_extended_errcode(db);
    const std::string text = what + ": " + sqlite3_errmsg(db);
    if ((code & 0xff) == SQLITE_CONSTRAINT) throw ConstraintError(text);
    throw StoreError(text);
}

void bind_all(sqlite3* db, sqlite3_stmt* st, const std::vector<Value>& params) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int at = static_cast<int>(i + 1);
        int rc = SQLITE_OK;
        const Value& v = params[i];
        if (std::holds_alternative<std::nullptr_t>(v)) rc = sqlite3_bind_null(st, at);
        else if (auto n = std::get_if<std::int64_t>(&v)) rc = sqlite3_bind_int64(st, at, *n);
        else if (auto d = std::get_if<double>(&v)) rc = sqlite3_bind_double(st, at, *d);
        else {
            const auto& s = std::get<std::string>(v);
            rc = sqlite3_bind_text(st, at, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) fail(db, "bind");
    }
}

std::atomic<std::uint64_t> next_database_id{1};

}  // namespace

Value opt(const std::optional<std::string>& v) { return v ? Value(*v) : Value(nullptr); }
Value opt(const std::optional<std::int64_t>& v) { return v ? Value(*v) : Value(nullptr); }
Value nullable(const std::string& s) { return s.empty() ? Value(nullptr) : Value(s); }

std::string contains_pattern(const std::string& text) {
    std::string p = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') p.push_back('\\');
        p.push_back(c);
    }
    return p + "%";
}

Connection::Connection(const std::string& path) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw StoreError("cannot open database " + path + ": " + msg);
    }
    sqlite3_busy_timeout(db_, 5000);
    exec_script(
        "PRAGMA journal_mode=WAL;"
        "PRAGMA synchronous=NORMAL;"
        "PRAGMA foreign_keys=ON;");
}

Connection::~Connection() {
    for (auto& [sql, st] : cache_) sqlite3_finalize(st);
    sqlite3_close(db_);
}

void Connection::exec_script(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        const int code = sqlite3_extended_errcode(db_);
        if ((code & 0xff) == SQLITE_CONSTRAINT) throw ConstraintError(msg);
        throw StoreError(msg);
    }
}

sqlite3_stmt* Connection::prepared(const std::string& sql) {
    if (auto it = cache_.find(sql); it != cache_.end()) return it->second;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &st, nullptr) != SQLITE_OK)
        fail(db_, "prepare");
    cache_.emplace(sql, st);
    return st;
}

std::size_t Row::index(std::string_view column) const {
    if (columns_)
        for (std::size_t i = 0; i < columns_->size(); ++i)
            if ((*columns_)[i] == column) return i;
    throw std::logic_error("the query selects no column named " + std::string(column));
}

bool Row::is_null(std::size_t i) const { return std::holds_alternative<std::nullptr_t>(cells_.at(i)); }

std::string Row::text(std::size_t i) const {
    const Value& v = cells_.at(i);
    if (auto s = std::get_if<std::string>(&v)) return *s;
    if (auto n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
    if (auto d = std::get_if<double>(&v)) return std::to_string(*d);
    return {};
}

std::optional<std::string> Row::opt_text(std::size_t i) const {
    if (is_null(i)) return std::nullopt;
    return text(i);
}

std::int64_t Row::integer(std::size_t i) const {
    const Value& v = cells_.at(i);
    if (auto n = std::get_if<std::int64_t>(&v)) return *n;
    if (auto d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
    if (auto s = std::get_if<std::string>(&v)) return s->empty() ? 0 : std::stoll(*s);
    return 0;
}

std::optional<std::int64_t> Row::opt_integer(std::size_t i) const {
    if (is_null(i)) return std::nullopt;
    return integer(i);
}

double Row::real(std::size_t i) const {
    const Value& v = cells_.at(i);
    if (auto d = std::get_if<double>(&v)) return *d;
    if (auto n = std::get_if<std::int64_t>(&v)) return static_cast<double>(*n);
    if (auto s = std::get_if<std::string>(&v)) return s->empty() ? 0.0 : std::stod(*s);
    return 0.0;
}

namespace {

std::shared_ptr<const std::vector<std::string>> column_names(sqlite3_stmt* st) {
    auto names = std::make_shared<std::vector<std::string>>();
    const int n = sqlite3_column_count(st);
    for (int i = 0; i < n; ++i) {
        const char* name = sqlite3_column_name(st, i);
        names->emplace_back(name ? name : "");
    }
    return names;
}

}  // namespace

Tx::Tx(Connection& c, TxMode mode) : c_(c), mode_(mode) {
    c_.exec_script(mode == TxMode::Write ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

Tx::~Tx() {
    if (open_) {
        try { c_.exec_script("ROLLBACK"); } catch (...) {}
    }
}

std::vector<Row> Tx::query(const std::string& sql, const std::vector<Value>& params) {
    sqlite3* db = c_.raw();
    sqlite3_stmt* st = c_.prepared(sql);
    struct Reset { sqlite3_stmt* s; ~Reset() { sqlite3_reset(s); sqlite3_clear_bindings(s); } } reset{st};
    bind_all(db, st, params);
    std::vector<Row> rows;
    std::shared_ptr<const std::vector<std::string>> columns;
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) fail(db, "query");
        Row row;
        const int n = sqlite3_column_count(st);
        if (!columns) columns = column_names(st);
        row.columns_ = columns;
        row.cells_.reserve(n);
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(st, i)) {
                case SQLITE_NULL: row.cells_.emplace_back(nullptr); break;
                case SQLITE_INTEGER: row.cells_.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(st, i))); break;
                case SQLITE_FLOAT: row.cells_.emplace_back(sqlite3_column_double(st, i)); break;
                default: {
                    const auto* p = reinterpret_cast<const char*>(sqlite3_column_blob(st, i));
                    const int len = sqlite3_column_bytes(st, i);
                    row.cells_.emplace_back(std::string(p ? p : "", static_cast<std::size_t>(len)));
                }
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<Row> Tx::query_one(const std::string& sql, const std::vector<Value>& params) {
    auto rows = query(sql, params);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

int Tx::exec(const std::string& sql, const std::vector<Value>& params) {
    query(sql, params);
    return sqlite3_changes(c_.raw());
}

std::int64_t Tx::next_counter(const std::string& name, std::int64_t first) {
    auto row = query_one(
        "INSERT INTO counters(name, value) VALUES (?1, ?2) "
        "ON CONFLICT(name) DO UPDATE SET value = value + 1 RETURNING value",
        {name, first});
    return row->integer(0);
}

void Tx::commit() {
    c_.exec_script("COMMIT");
    open_ = false;
}

namespace {
// Each thread's open connections, by database.
std::unordered_map<std::uint64_t, std::unique_ptr<Connection>>& thread_connections() {
    thread_local std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections;
    return connections;
}
}  // namespace

Database::Database(std::string path) : path_(std::move(path)), id_(next_database_id++) {}

// Closes the destroying thread's connection; connections of other threads close when their
// threads end (the server's database lives as long as the process).
Database::~Database() { thread_connections().erase(id_); }

Connection& Database::connection() {
    auto& slot = thread_connections()[id_];
    if (!slot) slot = std::make_unique<Connection>(path_);
    return *slot;
}

}  // namespace quenor::store
