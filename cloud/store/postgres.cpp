// The PostgreSQL connection (libpq): statements translated once (store/dialect.hpp) and prepared
// once per connection, values sent as text (bytes as binary), results read by column type.
#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "store/db.hpp"
#include "store/dialect.hpp"

namespace quenor::store {

namespace {

// Type ids of PostgreSQL's built-in types (pg_type.oid), fixed since forever.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701,
              kNumeric = 1700;

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultDeleter>;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// bytea in text form is "\x" and two hex digits per byte.
std::string from_bytea_text(const char* p, int len) {
    std::string out;
    if (len < 2 || p[0] != '\\' || p[1] != 'x') return std::string(p, static_cast<std::size_t>(len));
    out.reserve(static_cast<std::size_t>(len - 2) / 2);
    for (int i = 2; i + 1 < len; i += 2) out.push_back(static_cast<char>(hex_digit(p[i]) * 16 + hex_digit(p[i + 1])));
    return out;
}

Value cell(const PGresult* r, int row, int col) {
    if (PQgetisnull(r, row, col)) return nullptr;
    const char* p = PQgetvalue(r, row, col);
    const int len = PQgetlength(r, row, col);
    switch (PQftype(r, col)) {
        case kBool: return std::int64_t{p[0] == 't' ? 1 : 0};
        case kInt2:
        case kInt4:
        case kInt8: return static_cast<std::int64_t>(std::strtoll(p, nullptr, 10));
        case kFloat4:
        case kFloat8: return std::strtod(p, nullptr);
        case kNumeric:  // sum() of integers: whole numbers stay whole
            if (!std::strpbrk(p, ".eEN")) return static_cast<std::int64_t>(std::strtoll(p, nullptr, 10));
            return std::strtod(p, nullptr);
        case kBytea: return Blob{from_bytea_text(p, len)};
        default: return std::string(p, static_cast<std::size_t>(len));
    }
}

// The SQLSTATE of a failed result ("" when the connection failed without one).
std::string sqlstate(const PGresult* r) {
    const char* s = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return s ? s : "";
}

// Refused because of a concurrent transaction: the same transaction may pass when run again.
bool transient_state(const std::string& state) {
    return state == "40001"      // serialization_failure
           || state == "40P01"   // deadlock_detected
           || state == "55P03";  // lock_not_available
}

class PostgresConnection final : public Connection {
public:
    explicit PostgresConnection(const std::string& url) {
        conn_ = PQconnectdb(url.c_str());
        if (PQstatus(conn_) != CONNECTION_OK) {
            // The message names host and port, never the password.
            const std::string msg = PQerrorMessage(conn_);
            PQfinish(conn_);
            throw UnavailableError("cannot connect to the PostgreSQL database: " + msg);
        }
        // Every execution of a prepared statement is planned for its own values: a plan made once
        // for any value (PostgreSQL's generic plan, chosen after a few runs) walks a buyer's whole
        // history for a quiet location that the first runs, at a busy one, never showed.
        exec_script(
            "SET client_min_messages = warning; SET application_name = 'quenor-cloud';"
            " SET plan_cache_mode = force_custom_plan");
    }

    ~PostgresConnection() override { PQfinish(conn_); }

    Engine engine() const override { return Engine::Postgres; }

    bool usable() const override {
        return PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE;
    }

    void exec_script(const std::string& sql) override { check(PgResult(PQexec(conn_, sql.c_str())), "statement"); }

    Result run(const std::string& sql, const std::vector<Value>& params) override {
        const int n = static_cast<int>(params.size());
        std::vector<const char*> values(params.size());
        std::vector<int> lengths(params.size()), formats(params.size());
        std::vector<std::string> texts(params.size());
        std::string signature;  // the parameter types the statement was prepared with
        for (std::size_t i = 0; i < params.size(); ++i) {
            const Value& v = params[i];
            if (std::holds_alternative<std::nullptr_t>(v)) {
                values[i] = nullptr;
                signature += 'n';
            } else if (auto k = std::get_if<std::int64_t>(&v)) {
                texts[i] = std::to_string(*k);
                signature += 'i';
            } else if (auto d = std::get_if<double>(&v)) {
                texts[i] = std::to_string(*d);
                signature += 'd';
            } else if (auto b = std::get_if<Blob>(&v)) {
                values[i] = b->bytes.data();
                lengths[i] = static_cast<int>(b->bytes.size());
                formats[i] = 1;
                signature += 'b';
            } else {
                texts[i] = std::get<std::string>(v);
                signature += 't';
            }
            if (signature.back() != 'n' && signature.back() != 'b') {
                values[i] = texts[i].c_str();
                lengths[i] = static_cast<int>(texts[i].size());
            }
        }
        const std::string& name = prepared(sql, signature);
        PgResult r(PQexecPrepared(conn_, name.c_str(), n, values.data(), lengths.data(), formats.data(), 0));
        check(r, "query");
        Result out;
        const int rows = PQntuples(r.get()), cols = PQnfields(r.get());
        auto columns = std::make_shared<std::vector<std::string>>();
        for (int c = 0; c < cols; ++c) columns->emplace_back(PQfname(r.get(), c));
        out.rows.reserve(static_cast<std::size_t>(rows));
        for (int i = 0; i < rows; ++i) {
            std::vector<Value> cells;
            cells.reserve(static_cast<std::size_t>(cols));
            for (int c = 0; c < cols; ++c) cells.push_back(cell(r.get(), i, c));
            out.rows.emplace_back(std::move(cells), columns);
        }
        const char* changed = PQcmdTuples(r.get());
        out.changed = changed && *changed ? std::atoi(changed) : 0;
        return out;
    }

    // A write sees the database as if it ran alone (SERIALIZABLE; a refused one is retried by the
    // caller); a locking write keeps its invariants with row locks and unique indexes (READ
    // COMMITTED: it waits for a concurrent one rather than being refused); a read sees one
    // snapshot, as SQLite's read transaction does.
    void begin(TxMode mode) override {
        switch (mode) {
            case TxMode::Write: exec_script("BEGIN ISOLATION LEVEL SERIALIZABLE"); break;
            case TxMode::LockingWrite: exec_script("BEGIN ISOLATION LEVEL READ COMMITTED"); break;
            case TxMode::Read: exec_script("BEGIN ISOLATION LEVEL REPEATABLE READ"); break;
            case TxMode::Snapshot: exec_script("BEGIN ISOLATION LEVEL SERIALIZABLE READ ONLY DEFERRABLE"); break;
        }
    }

    void commit() override {
        PgResult r(PQexec(conn_, "COMMIT"));
        if (PQresultStatus(r.get()) == PGRES_COMMAND_OK) return;
        const std::string state = sqlstate(r.get());
        // A commit refused for a conflict wrote nothing; a connection lost during COMMIT may
        // or may not have committed, so that one is not run again.
        if (state == "40001" || state == "40P01") throw TransientError(std::string("commit: ") + PQerrorMessage(conn_));
        throw StoreError(std::string("commit: ") + PQerrorMessage(conn_));
    }

    void rollback() override {
        if (PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE)
            PgResult(PQexec(conn_, "ROLLBACK"));
    }

private:
    // The name of `sql` prepared for parameters of these types on this connection.
    const std::string& prepared(const std::string& sql, const std::string& signature) {
        const std::string key = signature + '\n' + sql;
        if (auto it = statements_.find(key); it != statements_.end()) return it->second;
        std::vector<Oid> types;
        types.reserve(signature.size());
        // Text and NULL are left for the server to infer from where they stand; whole numbers are
        // bigint so they fit any integer column; bytes are bytea.
        for (char t : signature) types.push_back(t == 'i' ? kInt8 : t == 'd' ? kFloat8 : t == 'b' ? kBytea : 0);
        const std::string name = "q" + std::to_string(statements_.size() + 1);
        const std::string text = dialect::postgres_statement(sql);
        check(PgResult(PQprepare(conn_, name.c_str(), text.c_str(), static_cast<int>(types.size()), types.data())),
              "prepare");
        return statements_.emplace(key, name).first->second;
    }

    void check(const PgResult& r, const char* what) {
        const ExecStatusType status = PQresultStatus(r.get());
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
        const std::string state = sqlstate(r.get());
        const std::string text = std::string(what) + ": " + PQerrorMessage(conn_);
        if (state.rfind("23", 0) == 0) throw ConstraintError(text);
        if (PQstatus(conn_) != CONNECTION_OK || state.rfind("08", 0) == 0 || state.rfind("57P", 0) == 0)
            throw UnavailableError(text);
        if (transient_state(state)) throw TransientError(text);
        throw StoreError(text);
    }

    PGconn* conn_ = nullptr;
    std::unordered_map<std::string, std::string> statements_;
};

}  // namespace

std::unique_ptr<Connection> open_postgres_connection(const std::string& url) {
    return std::make_unique<PostgresConnection>(url);
}

}  // namespace quenor::store
