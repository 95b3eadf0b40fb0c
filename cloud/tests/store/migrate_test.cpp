#include "store/migrate.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace quenor::store {

TEST(Migrations, NumberedWithoutGapsAndNamed) {
    const auto all = embedded_migrations();
    ASSERT_FALSE(all.empty());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].version, static_cast<int>(i + 1)) << all[i].name;
        EXPECT_FALSE(all[i].sql.empty()) << all[i].name;
    }
}

TEST(Migrations, ApplyOnceOnAnEmptyDatabaseAndRecordTheirVersions) {
    const std::string path = std::filesystem::temp_directory_path() / "quenor-migrate-test.db";
    std::filesystem::remove(path);
    Database db(path);
    EXPECT_EQ(migrate(db.connection()), static_cast<int>(embedded_migrations().size()));
    EXPECT_EQ(migrate(db.connection()), 0);
    Tx tx(db.connection(), TxMode::Read);
    EXPECT_EQ(tx.query_one("SELECT count(*) FROM schema_migrations")->integer(0),
              static_cast<std::int64_t>(embedded_migrations().size()));
    EXPECT_EQ(tx.query_one("PRAGMA foreign_keys")->integer(0), 1);
    EXPECT_EQ(tx.query_one("PRAGMA journal_mode")->text(0), "wal");
}

TEST(Transactions, NothingIsWrittenWithoutCommit) {
    const std::string path = std::filesystem::temp_directory_path() / "quenor-tx-test.db";
    std::filesystem::remove(path);
    Database db(path);
    migrate(db.connection());
    {
        Tx tx(db.connection(), TxMode::Write);
        tx.exec("INSERT INTO counters(name, value) VALUES ('x', 1)");
        // destroyed without commit, as when a handler throws
    }
    Tx tx(db.connection(), TxMode::Read);
    EXPECT_FALSE(tx.query_one("SELECT 1 FROM counters WHERE name = 'x'").has_value());
}

TEST(Transactions, ConstraintViolationsAreTyped) {
    const std::string path = std::filesystem::temp_directory_path() / "quenor-constraint-test.db";
    std::filesystem::remove(path);
    Database db(path);
    migrate(db.connection());
    Tx tx(db.connection(), TxMode::Write);
    tx.exec("INSERT INTO buyers(id, code, name, created_at) VALUES ('b1', 'AA', 'A', 'now')");
    EXPECT_THROW(tx.exec("INSERT INTO buyers(id, code, name, created_at) VALUES ('b2', 'AA', 'B', 'now')"), ConstraintError);
    EXPECT_THROW(tx.exec("INSERT INTO locations(id, client_id, name, type, created_at) VALUES ('l', 'nobody', 'x', "
                         "'warehouse', 'now')"),
                 ConstraintError);
}

}  // namespace quenor::store
