#include "store/db.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>

#include "support/test_cloud.hpp"

namespace quenor::store {

class RowTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = std::make_unique<Database>(scratch_.location());
        db_->connection()->exec_script(
            "CREATE TABLE t (id TEXT, qty INTEGER, price REAL, note TEXT);"
            "INSERT INTO t VALUES ('a', 3, 1.5, NULL), ('b', 7, 2.25, 'x');");
    }
    void TearDown() override { db_.reset(); }
    quenor::testing::ScratchDatabase scratch_;  // on the engine the tests run on
    std::unique_ptr<Database> db_;
};

// A column added in front of a select shifts positions, never names.
TEST_F(RowTest, CellsAreReadByTheirColumnNameOrAlias) {
    Tx tx(db_->connection(), TxMode::Read);
    auto rows = tx.query("SELECT t.note, 42 AS added, t.qty, t.id, t.price * 2 AS doubled FROM t ORDER BY t.id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text("id"), "a");
    EXPECT_EQ(rows[0].integer("qty"), 3);
    EXPECT_DOUBLE_EQ(rows[0].real("doubled"), 3.0);
    EXPECT_TRUE(rows[0].is_null("note"));
    EXPECT_EQ(rows[0].opt_text("note"), std::nullopt);
    EXPECT_EQ(rows[1].opt_text("note"), "x");
    EXPECT_EQ(rows[1].opt_integer("added"), 42);
    EXPECT_EQ(rows[1].column_names(), (std::vector<std::string>{"note", "added", "qty", "id", "doubled"}));
}

// Outside the store a cell cannot be read by its position at all: row.text(0) does not compile.
template <class R>
concept ReadsByPosition = requires(const R& r) {
    r.text(std::size_t{0});
}
|| requires(const R& r) { r.integer(std::size_t{0}); }
|| requires(const R& r) { r.is_null(std::size_t{0}); };
static_assert(!ReadsByPosition<Row>, "a Row is read by column name only");

TEST_F(RowTest, AColumnTheQueryDoesNotSelectIsAProgrammingError) {
    Tx tx(db_->connection(), TxMode::Read);
    auto row = tx.query_one("SELECT id FROM t WHERE id = 'a'");
    ASSERT_TRUE(row);
    EXPECT_THROW(row->text("qty"), std::logic_error);
}

}  // namespace quenor::store
