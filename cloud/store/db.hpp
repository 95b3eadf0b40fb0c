// Storage: connections, a pool, prepared statements and transactions, on SQLite (a file in the
// data folder) or PostgreSQL (a `postgresql://` URL). This header is the only place the rest of the
// service meets the database; no other file includes <sqlite3.h> or <libpq-fe.h>. SQL text lives
// with the domain code that owns it and is written once, in SQLite's spelling with numbered
// placeholders (?1, ?2); the PostgreSQL connection translates it (store/dialect.hpp).
//
// Conventions written down once:
//   - ids are UUID text; timestamps are UTC ISO-8601 text with milliseconds
//     ("2026-09-18T10:11:12.345Z"); token arithmetic uses epoch seconds (INTEGER);
//   - money is stored in whole cents (INTEGER) and answered as decimal numbers;
//   - bytes (stored files) are bound as Blob;
//   - a write transaction (TxMode::Write) sees the database as if it ran alone: SQLite takes the
//     write lock at BEGIN IMMEDIATE, PostgreSQL runs it SERIALIZABLE and the caller retries a
//     refused one (with_transaction);
//   - a locking write (TxMode::LockingWrite) is for the hot paths that many devices hit at once
//     (a draft add, a scan batch): on PostgreSQL it runs READ COMMITTED and its code keeps every
//     invariant by the row locks it takes (Tx::for_update(), atomic upserts) and by unique
//     indexes, so concurrent ones wait for each other instead of being refused; on SQLite, where
//     writes take turns, it is the same as a write.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quenor::store {

// Bytes that are not text (a stored file).
struct Blob {
    std::string bytes;
};

// A value bound to a statement parameter or read from a result.
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

// Optional helpers so callers can bind std::optional<T> directly.
Value opt(const std::optional<std::string>& v);
Value opt(const std::optional<std::int64_t>& v);
// "" as NULL (ids and names that may be absent).
Value nullable(const std::string& s);

// `text` as a LIKE pattern that matches it anywhere, its wildcards escaped (use ESCAPE '\\').
std::string contains_pattern(const std::string& text);

enum class Engine { Sqlite, Postgres };

// True for a location that names a PostgreSQL server rather than a file.
bool is_postgres_url(const std::string& location);

// One row of a query's result: rows are read eagerly, so statements are reset at once.
// Read cells by column name (the name or alias the SELECT gives): a column added to a shared
// select then shifts nothing. Reading by position stays for single-value queries.
class Row {
public:
    using Columns = std::shared_ptr<const std::vector<std::string>>;  // shared by every row of one query

    Row() = default;
    Row(std::vector<Value> cells, Columns columns) : columns_(std::move(columns)), cells_(std::move(cells)) {}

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
    const std::vector<Value>& cells() const { return cells_; }

    // The position of a named column; a name the query does not select is a programming
    // error (throws std::logic_error naming it).
    std::size_t index(std::string_view column) const;

private:
    Columns columns_;
    std::vector<Value> cells_;
};

// Read: one consistent view, for a request. Write: sees the database as if it ran alone.
// LockingWrite: keeps its invariants with row locks and unique indexes, waiting for a concurrent
// one rather than being refused (READ COMMITTED on PostgreSQL).
// Snapshot: a long read of everything (a backup, a copy) that must see a state some serial order
// of the writes produced: on PostgreSQL SERIALIZABLE READ ONLY DEFERRABLE, which may wait a
// moment for such a snapshot and is never refused afterwards; on SQLite a read transaction.
enum class TxMode { Read, Write, LockingWrite, Snapshot };

inline bool writes(TxMode mode) { return mode == TxMode::Write || mode == TxMode::LockingWrite; }

// What one statement answered.
struct Result {
    std::vector<Row> rows;
    int changed = 0;  // rows inserted, updated or deleted
};

// One open connection to either engine. Not thread-safe: a connection is leased by one thread
// at a time (Database::connection()).
class Connection {
public:
    virtual ~Connection() = default;
    virtual Engine engine() const = 0;
    // Runs SQL text that may hold several statements and returns no rows (schema, pragmas).
    virtual void exec_script(const std::string& sql) = 0;
    // Runs one statement (SQLite spelling, ?N placeholders), prepared once per connection.
    virtual Result run(const std::string& sql, const std::vector<Value>& params) = 0;
    virtual void begin(TxMode mode) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // False once the engine connection is gone; the pool then drops it and opens a new one.
    virtual bool usable() const = 0;
};

// Opens a connection to `location` (a file path or a postgresql:// URL).
std::unique_ptr<Connection> open_connection(const std::string& location);

// Copies the SQLite database at `from` into the new, empty file `to` page by page in one read
// transaction (SQLite's online backup): a consistent copy while other connections write.
void copy_sqlite_file(const std::string& from, const std::string& to);

class Database;

// A connection borrowed from a Database's pool, handed back when the lease ends.
class Lease {
public:
    Lease(Database* db, std::unique_ptr<Connection> c) : db_(db), c_(std::move(c)) {}
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    Connection& operator*() const { return *c_; }
    Connection* operator->() const { return c_.get(); }
    operator Connection&() const { return *c_; }
    void exec_script(const std::string& sql) const { c_->exec_script(sql); }

private:
    Database* db_;
    std::unique_ptr<Connection> c_;
};

// One transaction on one connection. Commits only through commit(); a Tx destroyed without
// commit() rolls back, so an exception anywhere leaves nothing half-written.
class Tx {
public:
    Tx(Connection& c, TxMode mode);
    Tx(Lease lease, TxMode mode);  // holds the lease for the transaction's lifetime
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
    // Runs `done` once this transaction has committed (never for one rolled back or run again):
    // for what must count only what was kept, such as the metrics.
    void on_commit(std::function<void()> done) { on_commit_.push_back(std::move(done)); }
    TxMode mode() const { return mode_; }
    Engine engine() const { return c_.engine(); }
    // " FOR UPDATE" on PostgreSQL (appended to a SELECT of the rows a locking write is about to
    // change, so a concurrent one waits for this one); "" on SQLite, whose writes take turns.
    const char* for_update() const { return engine() == Engine::Postgres ? " FOR UPDATE" : ""; }

private:
    std::optional<Lease> lease_;
    Connection& c_;
    TxMode mode_;
    bool open_ = true;
    std::vector<std::function<void()>> on_commit_;
};

// A database shared by many threads through a pool of at most `pool_size` connections, opened
// when first needed. A thread that finds every connection busy waits for one.
class Database {
public:
    explicit Database(std::string location, int pool_size = 8);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Lease connection();
    Engine engine() const { return engine_; }
    // The file path or URL it was opened with (a URL may carry a password: never log it).
    const std::string& location() const { return location_; }
    const std::string& path() const { return location_; }

private:
    friend class Lease;
    void give_back(std::unique_ptr<Connection> c);

    std::string location_;
    Engine engine_;
    int pool_size_;
    std::mutex m_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Connection>> idle_;
    int open_ = 0;  // connections that exist, idle or leased
};

// Runs `body` in one transaction and commits it. A transaction the engine refused because it
// met another one (serialization failure, deadlock, busy) or because the connection was lost
// before the commit is run again from the start on a fresh connection, a bounded number of
// times; after that the error reaches the caller. `body` must have no effect outside the
// transaction, since it may run more than once.
template <typename F>
auto with_transaction(Database& db, TxMode mode, F&& body) -> decltype(body(std::declval<Tx&>()));

// Thrown for engine failures other than constraint violations.
struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Thrown when a UNIQUE / CHECK / FOREIGN KEY / NOT NULL constraint refuses a write.
struct ConstraintError : StoreError {
    using StoreError::StoreError;
};
// Thrown when the engine refused the transaction because of a concurrent one, or the connection
// was lost before the commit: running the whole transaction again may succeed.
struct TransientError : StoreError {
    using StoreError::StoreError;
};
// The database could not be reached, or the connection broke before the commit.
struct UnavailableError : TransientError {
    using TransientError::TransientError;
};

namespace detail {
// Waits a little before attempt `attempt` (1-based) of a transaction, longer each time, with jitter.
void back_off(int attempt);
inline constexpr int kMaxAttempts = 25;
}  // namespace detail

template <typename F>
auto with_transaction(Database& db, TxMode mode, F&& body) -> decltype(body(std::declval<Tx&>())) {
    for (int attempt = 1;; ++attempt) {
        try {
            Tx tx(db.connection(), mode);
            if constexpr (std::is_void_v<decltype(body(tx))>) {
                body(tx);
                tx.commit();
                return;
            } else {
                auto result = body(tx);
                tx.commit();
                return result;
            }
        } catch (const TransientError&) {
            if (attempt >= detail::kMaxAttempts) throw;
            detail::back_off(attempt);
        }
    }
}

}  // namespace quenor::store
