/*
 * Implements the storage layer declared in the header: value binding helpers, Row readers that
 * convert each cell to the type asked for, the Tx wrapper that begins, commits or rolls back on
 * one Connection, and the connection pool. The pool and Lease work as a pair:
 * Database::connection() hands out a Lease, and the Lease's destructor returns the connection
 * through give_back(). open_ counts every existing connection, idle or leased, and freed_ wakes
 * threads waiting for one to come back.
 */
#include "store/db.hpp"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "core/metrics.hpp"

namespace quenor::store {

Value opt(const std::optional<std::string>& v) { return v ? Value(*v) : Value(nullptr); }
Value opt(const std::optional<std::int64_t>& v) { return v ? Value(*v) : Value(nullptr); }
// An empty string is always bound as NULL, so this helper can never store "" itself.
Value nullable(const std::string& s) { return s.empty() ? Value(nullptr) : Value(s); }

// Escapes each %, _ and backslash with a backslash, then wraps the text in %: "50%_a" becomes
// "%50\%\_a%".
std::string contains_pattern(const std::string& text) {
    std::string p = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') p.push_back('\\');
        p.push_back(c);
    }
    return p + "%";
}

bool is_postgres_url(const std::string& location) {
    // rfind with position 0 only tests for a match at the start, so this is a prefix check.
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Connection> open_sqlite_connection(const std::string& path);
std::unique_ptr<Connection> open_postgres_connection(const std::string& url);

std::unique_ptr<Connection> open_connection(const std::string& location) {
    // Any location that is not such a URL is opened as a SQLite file path.
    return is_postgres_url(location) ? open_postgres_connection(location) : open_sqlite_connection(location);
}

// ---- Row ----------------------------------------------------------------------------------------

std::size_t Row::index(std::string_view column) const {
    // A default-constructed Row has no column list, so every lookup by name throws.
    if (columns_)
        for (std::size_t i = 0; i < columns_->size(); ++i)
            if ((*columns_)[i] == column) return i;
    throw std::logic_error("the query selects no column named " + std::string(column));
}

bool Row::is_null(std::size_t i) const { return std::holds_alternative<std::nullptr_t>(cells_.at(i)); }

std::string Row::text(std::size_t i) const {
    const Value& v = cells_.at(i);
    if (auto s = std::get_if<std::string>(&v)) return *s;
    if (auto b = std::get_if<Blob>(&v)) return b->bytes;
    if (auto n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
    if (auto d = std::get_if<double>(&v)) return std::to_string(*d);
    return {};
}

std::optional<std::string> Row::opt_text(std::size_t i) const {
    if (is_null(i)) return std::nullopt;
    return text(i);
}

// A double is truncated toward zero (2.9 gives 2), text goes through std::stoll, which throws on
// non-numeric text, and NULL or a Blob gives 0.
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

// ---- Tx -----------------------------------------------------------------------------------------

Tx::Tx(Connection& c, TxMode mode) : c_(c), mode_(mode) { c_.begin(mode); }

// lease_ is declared before c_, so it is filled first and c_ can bind to the leased connection.
Tx::Tx(Lease lease, TxMode mode) : lease_(std::move(lease)), c_(**lease_), mode_(mode) { c_.begin(mode); }

Tx::~Tx() {
    if (open_) {
        // Errors are swallowed because this destructor may run while an exception is already
        // unwinding.
        try { c_.rollback(); } catch (...) {}
    }
}

std::vector<Row> Tx::query(const std::string& sql, const std::vector<Value>& params) {
    return c_.run(sql, params).rows;
}

std::optional<Row> Tx::query_one(const std::string& sql, const std::vector<Value>& params) {
    auto rows = query(sql, params);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

int Tx::exec(const std::string& sql, const std::vector<Value>& params) { return c_.run(sql, params).changed; }

// The first call for a name inserts `first` and returns it; each later call adds one. With first =
// 1 the calls return 1, 2, 3.
std::int64_t Tx::next_counter(const std::string& name, std::int64_t first) {
    auto row = query_one(
        "INSERT INTO counters(name, value) VALUES (?1, ?2) "
        "ON CONFLICT(name) DO UPDATE SET value = counters.value + 1 RETURNING value",
        {name, first});
    return row->integer(0);
}

void Tx::commit() {
    // Cleared before committing, so the destructor never rolls back again after the catch below
    // already did.
    open_ = false;
    try {
        c_.commit();
    } catch (...) {
        // Whatever the engine did with the failed COMMIT, the connection goes back to the pool
        // outside any transaction.
        try { c_.rollback(); } catch (...) {}
        throw;
    }
    // The callbacks run only after COMMIT succeeded.
    for (auto& done : on_commit_) done();
}

// ---- the pool -----------------------------------------------------------------------------------

Lease::~Lease() {
    // A moved-from Lease holds no connection and gives nothing back.
    if (c_) db_->give_back(std::move(c_));
}

Database::Database(std::string location, int pool_size)
    : location_(std::move(location)),
      engine_(is_postgres_url(location_) ? Engine::Postgres : Engine::Sqlite),
      pool_size_(std::max(1, pool_size)) {}

Database::~Database() = default;

namespace {

// Counts a wait for a pooled connection, when there was one.
void count_wait(const std::optional<std::chrono::steady_clock::time_point>& since) {
    if (since) metrics::pool_waited(std::chrono::duration<double>(std::chrono::steady_clock::now() - *since).count());
}

}  // namespace

Lease Database::connection() {
    std::unique_lock lock(m_);
    std::optional<std::chrono::steady_clock::time_point> waited_since;
    for (;;) {
        while (!idle_.empty()) {
            auto c = std::move(idle_.back());
            idle_.pop_back();
            if (c->usable()) {
                count_wait(waited_since);
                return Lease(this, std::move(c));
            }
            --open_;  // lost: dropped here, a fresh one is opened below
        }
        if (open_ < pool_size_) break;
        if (!waited_since) waited_since = std::chrono::steady_clock::now();
        freed_.wait(lock);
    }
    count_wait(waited_since);
    // The slot is reserved before the lock is released, so threads opening connections at the same
    // time cannot go past pool_size_.
    ++open_;
    lock.unlock();
    try {
        return Lease(this, open_connection(location_));
    } catch (...) {
        // If opening fails, the slot is released and one waiter is woken so that it can try to
        // open a connection itself.
        lock.lock();
        --open_;
        freed_.notify_one();
        throw;
    }
}

void Database::give_back(std::unique_ptr<Connection> c) {
    std::lock_guard lock(m_);
    // An unusable connection is dropped and its slot freed, so the next caller opens a fresh one.
    if (c->usable()) idle_.push_back(std::move(c));
    else --open_;
    freed_.notify_one();
}

void detail::back_off(int attempt) {
    metrics::transaction_retried();
    thread_local std::mt19937 random{std::random_device{}()};
    // The ceiling doubles from 4 ms on attempt 1 to 64 ms on attempt 5, and is capped at 100 ms
    // from attempt 6 on. The wait is drawn uniformly between 1 ms and the ceiling.
    const int ceiling_ms = std::min(2 << std::min(attempt, 6), 100);
    std::uniform_int_distribution<int> pick(1, ceiling_ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(pick(random)));
}

}  // namespace quenor::store
