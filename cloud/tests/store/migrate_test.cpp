// Migrations and transactions on the engine the tests run on (SQLite, or PostgreSQL when
// QUENOR_TEST_DATABASE_URL is set), and the one place SQL is rewritten for PostgreSQL.
#include "store/migrate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "store/dialect.hpp"
#include "support/test_cloud.hpp"

namespace quenor::store {

using quenor::testing::ScratchDatabase;

// Versions must equal their position plus one (1, 2, 3, …), so the list is ordered and has no
// gaps. Every script must be non-empty, and each failure message names the migration at fault.
TEST(Migrations, NumberedWithoutGapsAndNamed) {
    const auto all = embedded_migrations();
    ASSERT_FALSE(all.empty());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].version, static_cast<int>(i + 1)) << all[i].name;
        EXPECT_FALSE(all[i].sql.empty()) << all[i].name;
    }
}

TEST(Migrations, ApplyOnceOnAnEmptyDatabaseAndRecordTheirVersions) {
    ScratchDatabase scratch;
    Database db(scratch.location());
    // On an empty database the first run returns how many migrations it applied, which must be all
    // of them. The second run returns 0 because every version is already recorded.
    EXPECT_EQ(migrate(db.connection()), static_cast<int>(embedded_migrations().size()));
    EXPECT_EQ(migrate(db.connection()), 0);
    // A read transaction is enough to check the bookkeeping: schema_migrations holds one row per
    // applied version.
    Tx tx(db.connection(), TxMode::Read);
    EXPECT_EQ(tx.query_one("SELECT count(*) AS n FROM schema_migrations")->integer("n"),
              static_cast<std::int64_t>(embedded_migrations().size()));
    if (db.engine() == Engine::Sqlite) {
        EXPECT_EQ(tx.query_one("PRAGMA foreign_keys")->integer("foreign_keys"), 1);
        EXPECT_EQ(tx.query_one("PRAGMA journal_mode")->text("journal_mode"), "wal");
    }
}

// Instances started together against an empty database: each migrates, the schema is made once.
TEST(Migrations, ConcurrentStartsMigrateOnce) {
    // Each of the four threads opens its own Database on the same location. The per-thread counts
    // must add up to exactly the number of migrations, so each migration was applied once in
    // total, and no start may throw.
    ScratchDatabase scratch;
    std::atomic<int> applied{0}, failed{0};
    std::vector<std::thread> starts;
    for (int i = 0; i < 4; ++i)
        starts.emplace_back([&] {
            try {
                Database db(scratch.location());
                applied += migrate(db.connection());
            } catch (const std::exception& e) {
                ++failed;
                ADD_FAILURE() << e.what();
            }
        });
    for (auto& t : starts) t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(applied.load(), static_cast<int>(embedded_migrations().size()));
}

// Leaving the block destroys the write transaction without commit(), which must roll it back.
TEST(Transactions, NothingIsWrittenWithoutCommit) {
    ScratchDatabase scratch;
    Database db(scratch.location());
    migrate(db.connection());
    {
        Tx tx(db.connection(), TxMode::Write);
        tx.exec("INSERT INTO counters(name, value) VALUES ('x', 1)");
        // destroyed without commit, as when a handler throws
    }
    Tx tx(db.connection(), TxMode::Read);
    // has_value() is false when the query returns no row, which shows the insert was discarded.
    EXPECT_FALSE(tx.query_one("SELECT 1 FROM counters WHERE name = 'x'").has_value());
}

// The committed buyer with code 'AA' sets up the first refusal. The three statements then reuse
// code 'AA', point client_id at a buyer that does not exist, and give type 'moon'. Each must
// surface as ConstraintError rather than a generic error.
TEST(Transactions, ConstraintViolationsAreTyped) {
    ScratchDatabase scratch;
    Database db(scratch.location());
    migrate(db.connection());
    {
        Tx tx(db.connection(), TxMode::Write);
        tx.exec("INSERT INTO buyers(id, code, name, created_at) VALUES ('b1', 'AA', 'A', 'now')");
        tx.commit();
    }
    // One refused statement per transaction: PostgreSQL ends a transaction at its first error.
    for (const char* sql : {"INSERT INTO buyers(id, code, name, created_at) VALUES ('b2', 'AA', 'B', 'now')",
                            "INSERT INTO locations(id, client_id, name, type, created_at) VALUES ('l', 'nobody', 'x', "
                            "'warehouse', 'now')",
                            "INSERT INTO locations(id, name, type, created_at) VALUES ('l', 'x', 'moon', 'now')"}) {
        // Each statement gets a fresh transaction, which is dropped uncommitted, so nothing from a
        // refused statement persists.
        Tx tx(db.connection(), TxMode::Write);
        EXPECT_THROW(tx.exec(sql), ConstraintError) << sql;
    }
}

// Values of every kind come back as they went in, bytes included (a stored file holds NULs).
TEST(Transactions, ValuesRoundTrip) {
    ScratchDatabase scratch;
    Database db(scratch.location());
    migrate(db.connection());
    // The explicit length 9 is required because the literal holds an embedded NUL, where the const
    // char* constructor would stop. The bytes also include 0xff, a newline, a quote and a
    // backslash.
    const std::string bytes("PK\0\x03\xff\n'\\x", 9);
    // The values are read back in a later transaction, so with_transaction must have committed the
    // write when the lambda returned.
    with_transaction(db, TxMode::Write, [&](Tx& tx) {
        tx.exec("INSERT INTO stored_files(id, bucket, path, file_name, content_type, bytes, size, created_at, expires_at)"
                " VALUES (?1, 'b', 'p', 'f.xlsx', 'x', ?2, ?3, 'now', ?4)",
                {std::string("f1"), Blob{bytes}, std::int64_t{9}, std::int64_t{4102444800}});
        tx.exec("INSERT INTO rate_limit_buckets(key, tokens, at) VALUES ('k', ?1, ?2)", {2.5, 1.25});
    });
    Tx tx(db.connection(), TxMode::Read);
    auto f = tx.query_one(
        "SELECT bytes, size, expires_at, size > 3 AS large, NULL AS empty FROM stored_files WHERE id = ?1",
        {std::string("f1")});
    ASSERT_TRUE(f);
    // text() must return all 9 bytes, NUL included, for the comparison to pass.
    EXPECT_EQ(f->text("bytes"), bytes);
    EXPECT_EQ(f->integer("size"), 9);
    EXPECT_EQ(f->integer("expires_at"), 4102444800);
    EXPECT_EQ(f->integer("large"), 1) << "a comparison reads as 1 or 0 on both engines";
    EXPECT_TRUE(f->is_null("empty"));
    // GROUP BY names every selected column, so the query is valid on PostgreSQL. sum() over a real
    // column must read back through real().
    auto b = tx.query_one("SELECT tokens, at, sum(tokens) AS total FROM rate_limit_buckets GROUP BY key, tokens, at");
    EXPECT_DOUBLE_EQ(b->real("tokens"), 2.5);
    EXPECT_DOUBLE_EQ(b->real("at"), 1.25);
    EXPECT_DOUBLE_EQ(b->real("total"), 2.5);
}

// A write that meets a concurrent one is run again as a whole: no increment is lost or doubled.
TEST(Transactions, ConcurrentWritesAreRetriedAsAWhole) {
    ScratchDatabase scratch;
    // The second argument 8 matches the number of writer threads below.
    Database db(scratch.location(), 8);
    migrate(db.connection());
    std::atomic<int> runs{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i)
        writers.emplace_back([&] {
            // Eight threads run ten read-modify-write transactions each, 80 in all. The final
            // value is 80 only if every increment landed exactly once.
            for (int k = 0; k < 10; ++k)
                with_transaction(db, TxMode::Write, [&](Tx& tx) {
                    // runs counts every execution of the body, retries included. It is therefore
                    // at least 80 and higher whenever a conflict made with_transaction run the
                    // body again.
                    ++runs;
                    const auto v = tx.query_one("SELECT value FROM counters WHERE name = 'c'");
                    // Only the first transaction to find no row inserts value 1; every later one
                    // increments what it read.
                    if (v)
                        tx.exec("UPDATE counters SET value = ?1 WHERE name = 'c'", {v->integer("value") + 1});
                    else tx.exec("INSERT INTO counters(name, value) VALUES ('c', 1)");
                });
        });
    for (auto& t : writers) t.join();
    Tx tx(db.connection(), TxMode::Read);
    EXPECT_EQ(tx.query_one("SELECT value FROM counters WHERE name = 'c'")->integer("value"), 80);
    EXPECT_GE(runs.load(), 80);
}

// In the cases, ?N keeps its number (?12 becomes $12, not $1 followed by 2), and bare ? marks are
// numbered in order of appearance. Marks inside quoted strings, double-quoted identifiers and --
// comments are untouched, and a doubled '' does not end a string. The word like becomes ILIKE, but
// not inside identifiers such as unlike or likely.
TEST(Dialect, PostgresStatements) {
    struct Case {
        const char* sqlite;
        const char* postgres;
    };
    for (const Case& c : std::vector<Case>{
             {"SELECT a FROM t WHERE b = ?1 AND c = ?12", "SELECT a FROM t WHERE b = $1 AND c = $12"},
             {"INSERT INTO t VALUES (?, ?)", "INSERT INTO t VALUES ($1, $2)"},
             {"SELECT '?1', \"who?\" FROM t -- ?2\nWHERE x = ?3", "SELECT '?1', \"who?\" FROM t -- ?2\nWHERE x = $3"},
             {"SELECT 'it''s ?1' WHERE n like ?2 ESCAPE '\\'", "SELECT 'it''s ?1' WHERE n ILIKE $2 ESCAPE '\\'"},
             {"SELECT unlike, likely FROM t", "SELECT unlike, likely FROM t"},
         })
        EXPECT_EQ(dialect::postgres_statement(c.sqlite), c.postgres) << c.sqlite;
}

TEST(Dialect, PostgresSchema) {
    // Type names match case-insensitively (integer becomes BIGINT). INTEGER PRIMARY KEY becomes an
    // identity column, REAL becomes DOUBLE PRECISION and BLOB becomes BYTEA. Words inside string
    // literals and comments stay as they are.
    EXPECT_EQ(dialect::postgres_schema("CREATE TABLE t (\n  id INTEGER PRIMARY KEY,\n  n integer NOT NULL, r REAL, b BLOB,"
                                       " note TEXT DEFAULT 'INTEGER'\n); -- BLOB"),
              "CREATE TABLE t (\n  id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,\n  n BIGINT NOT NULL, r DOUBLE "
              "PRECISION, b BYTEA, note TEXT DEFAULT 'INTEGER'\n); -- BLOB");
}

}  // namespace quenor::store
