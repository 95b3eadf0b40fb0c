// The SQLite connection: WAL, foreign keys on, a busy timeout, statements prepared once.
#include <sqlite3.h>

#include <unordered_map>

#include "store/db.hpp"

namespace quenor::store {

namespace {

// The low 8 bits of the extended code are the primary code. Busy or locked becomes TransientError
// so the caller can run the transaction again, and a constraint becomes ConstraintError.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    const int code = sqlite3_extended_errcode(db);
    const std::string text = what + ": " + sqlite3_errmsg(db);
    if ((code & 0xff) == SQLITE_CONSTRAINT) throw ConstraintError(text);
    if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED) throw TransientError(text);
    throw StoreError(text);
}

// SQLite numbers parameters from 1, so params[0] fills ?1. SQLITE_TRANSIENT makes SQLite copy the
// bytes, so params need not outlive the call.
void bind_all(sqlite3* db, sqlite3_stmt* st, const std::vector<Value>& params) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int at = static_cast<int>(i + 1);
        int rc = SQLITE_OK;
        const Value& v = params[i];
        if (std::holds_alternative<std::nullptr_t>(v)) rc = sqlite3_bind_null(st, at);
        else if (auto n = std::get_if<std::int64_t>(&v)) rc = sqlite3_bind_int64(st, at, *n);
        else if (auto d = std::get_if<double>(&v)) rc = sqlite3_bind_double(st, at, *d);
        else if (auto b = std::get_if<Blob>(&v))
            rc = sqlite3_bind_blob(st, at, b->bytes.data(), static_cast<int>(b->bytes.size()), SQLITE_TRANSIENT);
        else {
            const auto& s = std::get<std::string>(v);
            rc = sqlite3_bind_text(st, at, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) fail(db, "bind");
    }
}

// The branch follows this cell's stored type, not the column's declared type. A zero-length blob
// yields a null pointer, which becomes an empty value.
Value column(sqlite3_stmt* st, int i) {
    switch (sqlite3_column_type(st, i)) {
        case SQLITE_NULL: return nullptr;
        case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(st, i));
        case SQLITE_FLOAT: return sqlite3_column_double(st, i);
        case SQLITE_BLOB: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_blob(st, i));
            return Blob{std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i)))};
        }
        default: {
            // Text is read as bytes with its byte length, so embedded NUL characters are kept.
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_blob(st, i));
            const int len = sqlite3_column_bytes(st, i);
            return std::string(p ? p : "", static_cast<std::size_t>(len));
        }
    }
}

// One shared list of names is built per result and referenced by every row.
Row::Columns column_names(sqlite3_stmt* st) {
    auto names = std::make_shared<std::vector<std::string>>();
    const int n = sqlite3_column_count(st);
    for (int i = 0; i < n; ++i) {
        const char* name = sqlite3_column_name(st, i);
        names->emplace_back(name ? name : "");
    }
    return names;
}

class SqliteConnection final : public Connection {
public:
    explicit SqliteConnection(const std::string& path) {
        // NOMUTEX leaves the connection unserialized by SQLite, so only one thread may use it at a
        // time.
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StoreError("cannot open database " + path + ": " + msg);
        }
        // A locked database is waited on for up to 5000 ms before the call fails with SQLITE_BUSY,
        // which becomes a TransientError.
        sqlite3_busy_timeout(db_, 5000);
        exec_script(
            "PRAGMA journal_mode=WAL;"
            "PRAGMA synchronous=NORMAL;"
            "PRAGMA foreign_keys=ON;");
    }

    ~SqliteConnection() override {
        // Cached statements are finalized first, because sqlite3_close refuses to close a
        // connection that still has statements.
        for (auto& [sql, st] : cache_) sqlite3_finalize(st);
        sqlite3_close(db_);
    }

    Engine engine() const override { return Engine::Sqlite; }
    bool usable() const override { return true; }

    void exec_script(const std::string& sql) override {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : "unknown error";
            sqlite3_free(err);
            const int code = sqlite3_extended_errcode(db_) & 0xff;
            if (code == SQLITE_CONSTRAINT) throw ConstraintError(msg);
            if (code == SQLITE_BUSY || code == SQLITE_LOCKED) throw TransientError(msg);
            throw StoreError(msg);
        }
    }

    Result run(const std::string& sql, const std::vector<Value>& params) override {
        sqlite3_stmt* st = prepared(sql);
        // Every exit, including a throw from bind or step, resets the cached statement and drops
        // its bindings, so its next run starts clean.
        struct Reset { sqlite3_stmt* s; ~Reset() { sqlite3_reset(s); sqlite3_clear_bindings(s); } } reset{st};
        bind_all(db_, st, params);
        Result out;
        Row::Columns columns;
        for (;;) {
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) fail(db_, "query");
            const int n = sqlite3_column_count(st);
            // Names are fetched at the first row; a result with no rows keeps them null.
            if (!columns) columns = column_names(st);
            std::vector<Value> cells;
            cells.reserve(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) cells.push_back(column(st, i));
            out.rows.emplace_back(std::move(cells), columns);
        }
        out.changed = sqlite3_changes(db_);
        return out;
    }

    // BEGIN IMMEDIATE takes the write lock at the start, so a competing writer fails or waits here
    // instead of partway through the transaction.
    void begin(TxMode mode) override { exec_script(writes(mode) ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"); }
    void commit() override { exec_script("COMMIT"); }
    void rollback() override {
        // A nonzero autocommit means no transaction is open, and a ROLLBACK then would itself
        // fail.
        if (!sqlite3_get_autocommit(db_)) exec_script("ROLLBACK");
    }

private:
    // Statements are cached under their exact SQL text; two spellings of one query are prepared
    // twice.
    sqlite3_stmt* prepared(const std::string& sql) {
        if (auto it = cache_.find(sql); it != cache_.end()) return it->second;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st,
                               nullptr) != SQLITE_OK)
            fail(db_, "prepare");
        cache_.emplace(sql, st);
        return st;
    }

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

}  // namespace

std::unique_ptr<Connection> open_sqlite_connection(const std::string& path) {
    return std::make_unique<SqliteConnection>(path);
}

// Copies the database at from into a new file at to, using SQLite's online backup.
void copy_sqlite_file(const std::string& from, const std::string& to) {
    struct Handle {
        sqlite3* db = nullptr;
        ~Handle() { sqlite3_close(db); }
    } source, target;
    // The source is opened as the service opens it (it may have to read a write-ahead log that
    // only a writable connection can recover) but is never written.
    if (sqlite3_open_v2(from.c_str(), &source.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        fail(source.db, "cannot open database " + from);
    sqlite3_busy_timeout(source.db, 5000);
    if (sqlite3_open_v2(to.c_str(), &target.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        fail(target.db, "cannot open " + to);
    // The copy is a new file that is thrown away unless complete (and synced by the caller): it
    // needs no journal and no sync of its own.
    sqlite3_exec(target.db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    sqlite3_backup* backup = sqlite3_backup_init(target.db, "main", source.db, "main");
    if (!backup) fail(target.db, "backup");
    // All pages in one step: one read transaction on the source, so writes made meanwhile (which
    // would make a step-by-step copy start over) are simply not in the copy.
    const int rc = sqlite3_backup_step(backup, -1);
    // The backup is finished before rc is checked, so the source's read transaction is released
    // even on failure.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        // A source locked by a writer is reported as transient, so the caller can run the copy
        // again.
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) throw TransientError(std::string("backup: ") + sqlite3_errstr(rc));
        throw StoreError(std::string("backup: ") + sqlite3_errstr(rc));
    }
}

}  // namespace quenor::store
