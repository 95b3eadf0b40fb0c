// SQLite storage: connections, prepared statements and transactions.
// This header is the only place the rest of the service meets the database engine; no other
// file includes <sqlite3.h>. SQL text lives with the domain code that owns it.
//
// Conventions written down once:
//   - ids are UUID text; timestamps are UTC ISO-8601 text with milliseconds
//     ("2026-09-18T10:11:12.345Z"); token arithmetic uses epoch seconds (INTEGER);
//   - money is stored in whole cents (INTEGER) and answered as decimal numbers;
//   - every connection runs with WAL, foreign keys on and a busy timeout.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quenor::store {

// A value bound to a statement parameter.
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// Optional helpers so callers can bind std::optional<T> directly.
Value opt(const std::optional<std::string>& v);
Value opt(const std::optional<std::int64_t>& v);
// "" as NULL (ids and names that may be absent).
Value nullable(const std::string& s);

// `text` as a LIKE pattern that matches it anywhere, its wildcards escaped (use ESCAPE '\\').
std::string contains_pattern(const std::string& text);

class Row;

// One open connection. Not thread-safe: use one per thread (Database::connection()).
class Connection {
public:
    explicit Connection(const std::string& path);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs SQL text that may hold several statements and returns no rows (schema, pragmas).
    void exec_script(const std::string& sql);
    sqlite3* raw() { return db_; }
    sqlite3_stmt* prepared(const std::string& sql);  // cached per connection

private:
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

// One row of a query's result: rows are read eagerly, so statements are reset at once.
// Read cells by column name (the name or alias the SELECT gives): a column added to a shared
// select then shifts nothing. Reading by position stays for single-value queries.
class Row {
public:
    bool is_null(std::string_view column) const { return is_null(index(column)); }
    std::string text(std::string_view column) const { return text(index(column)); }  // "" for NULL
    std::optional<std::string> opt_text(std::string_view column) const { return opt_text(index(column)); }
    std::int64_t integer(std::string_view column) const { return integer(index(column)); }  // 0 for NULL
    std::optional<std::int64_t> opt_integer(std::string_view column) const { return opt_integer(index(column)); }
    double real(std::string_view column) const { return real(index(column)); }

    bool is_null(std::size_t i) const;
    std::string text(std::size_t i) const;
    std::optional<std::string> opt_text(std::size_t i) const;
    std::int64_t integer(std::size_t i) const;
    std::optional<std::int64_t> opt_integer(std::size_t i) const;
    double real(std::size_t i) const;
    std::size_t size() const { return cells_.size(); }

    // The position of a named column; a name the query does not select is a programming
    // error (throws std::logic_error naming it).
    std::size_t index(std::string_view column) const;

private:
    friend class Tx;
    std::shared_ptr<const std::vector<std::string>> columns_;  // shared by every row of one query
    std::vector<Value> cells_;
};

enum class TxMode { Read, Write };

// One transaction on one connection. Commits only through commit(); a Tx destroyed without
// commit() rolls back, so an exception anywhere leaves nothing half-written.
class Tx {
public:
    Tx(Connection& c, TxMode mode);
    ~Tx();
    Tx(const Tx&) = delete;
    Tx& operator=(const Tx&) = delete;

    std::vector<Row> query(const std::string& sql, const std::vector<Value>& params = {});
    std::optional<Row> query_one(const std::string& sql, const std::vector<Value>& params = {});
    // Runs a statement and returns the number of rows changed.
    int exec(const std::string& sql, const std::vector<Value>& params = {});
    // Next value of a named counter (reference sequences, EAN serials), starting at `first`.
    std::int64_t next_counter(const std::string& name, std::int64_t first = 1);
    void commit();
    TxMode mode() const { return mode_; }

private:
    Connection& c_;
    TxMode mode_;
    bool open_ = true;
};

// A database file shared by many threads; each thread gets its own connection.
class Database {
public:
    explicit Database(std::string path);
    ~Database();
    Connection& connection();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::uint64_t id_;
};

// Thrown for engine failures other than constraint violations.
struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Thrown when a UNIQUE / CHECK / FOREIGN KEY constraint refuses a write.
struct ConstraintError : StoreError {
    using StoreError::StoreError;
};

}  // namespace quenor::store
