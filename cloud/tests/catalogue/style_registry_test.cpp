/*
 * Checks the style registry's CSV import against a scratch database. Rows are parsed, validated
 * and upserted per buyer, and a file with any bad row is refused whole, with each problem tied to
 * its line. A preview reports what an import would add or change without writing. The fixture
 * migrates a fresh database and registers one buyer; import() runs each import in its own
 * committed write transaction, and count() reads the styles table back. A last test covers the CSV
 * reader alone.
 */
#include "domain/catalogue/style_registry.hpp"

#include <filesystem>
#include <gtest/gtest.h>

#include "core/api_error.hpp"
#include "core/crypto.hpp"
#include "domain/identity/accounts.hpp"
#include "store/migrate.hpp"
#include "support/test_cloud.hpp"

namespace quenor::domain {

class StyleImport : public ::testing::Test {
protected:
    void SetUp() override {
        // crypto::init runs first, ahead of the migration and add_buyer.
        crypto::init();
        scratch_ = std::make_unique<quenor::testing::ScratchDatabase>();
        db_ = std::make_unique<store::Database>(scratch_->location());
        // The schema must exist before the write transaction that adds the buyer.
        store::migrate(db_->connection());
        store::Tx tx(db_->connection(), store::TxMode::Write);
        buyer_ = add_buyer(tx, "NLA", "Northline", std::nullopt);
        tx.commit();
    }
    void TearDown() override {
        // db_ opened the location scratch_ provides, so it is released first.
        db_.reset();
        scratch_.reset();
    }
    ImportSummary import(const std::string& csv) {
        store::Tx tx(db_->connection(), store::TxMode::Write);
        // If import_styles_csv throws, commit is never reached and the transaction ends
        // uncommitted; the bad-rows test counts zero styles afterwards on that basis.
        ImportSummary s = import_styles_csv(tx, buyer_, csv);
        tx.commit();
        return s;
    }
    std::int64_t count() {
        store::Tx tx(db_->connection(), store::TxMode::Read);
        return tx.query_one("SELECT count(*) AS n FROM styles")->integer("n");
    }
    std::string path_, buyer_;
    std::unique_ptr<quenor::testing::ScratchDatabase> scratch_;
    std::unique_ptr<store::Database> db_;
};

TEST_F(StyleImport, ImportsRowsSkipsHeaderAndUpdatesOnReimport) {
    // The header line is skipped, a quoted cell may hold a comma, and lines may end in CRLF or LF;
    // the second row leaves name, year and both prices blank.
    const std::string csv =
        "origin,style code,name,department,year,PO number,unit price,unit cost\r\n"
        "Sri Lanka,H26-001,\"Harbour Tee, long\",Womens,2026,PO-1,24.99,9.50\r\n"
        "bangladesh,MC010,,Mens,,PO-2,,\n";
    EXPECT_EQ(import(csv).added, 2);
    // "h26001" normalizes to the same key H26001 as "H26-001", so this row updates the existing
    // style rather than adding one, and 25 becomes 2500 cents.
    const ImportSummary again = import("Sri Lanka,h26001,Harbour Tee,Womens,2026,PO-1,25,10\n");
    EXPECT_EQ(again.added, 0);
    EXPECT_EQ(again.updated, 1);
    store::Tx tx(db_->connection(), store::TxMode::Read);
    auto r = tx.query_one("SELECT style_code, style_name, unit_price_cents FROM styles WHERE style_key = 'H26001'");
    EXPECT_EQ(r->text("style_code"), "H26-001");  // the registered spelling stays
    EXPECT_EQ(r->text("style_name"), "Harbour Tee");
    EXPECT_EQ(r->integer("unit_price_cents"), 2500);
    // A blank name is stored as "TBC".
    EXPECT_EQ(tx.query_one("SELECT style_name FROM styles WHERE style_key = 'MC010'")->text("style_name"), "TBC");
}

TEST_F(StyleImport, BadRowsAreListedWithLineNumbersAndNothingIsImported) {
    const std::string csv =
        "origin,style code,name,department,year,PO number,unit price,unit cost\n"
        "Sri Lanka,H1,Good,Womens,2026,PO,1,1\n"
        "India,H2,Bad origin,Womens,2026,PO,1,1\n"
        "Sri Lanka,--,Bad code,Womens,2026,PO,1,1\n"
        "Sri Lanka,H3,Bad year,Womens,26,PO,1,1\n"
        "Sri Lanka,H4,Bad price,Womens,2026,PO,abc,1\n"
        "Sri Lanka,H5,Too few\n"
        "Sri Lanka,h-1,Duplicate of line 2,Womens,2026,PO,1,1\n"
        "Sri Lanka,H\u202E62,Reads backwards,Womens,2026,PO,1,1\n";
    try {
        import(csv);
        FAIL() << "a bad file was imported";
    } catch (const ImportError& e) {
        const std::vector<std::pair<int, std::string>> want = {
            {3, "The origin \"India\" is not Sri Lanka or Bangladesh."},
            {4, "The style code \"--\" needs 1 to 40 characters with a letter or digit."},
            {5, "The year \"26\" is not a year between 2000 and 2100."},
            {6, "The unit price \"abc\" is not an amount such as 12.50."},
            {7,
             "Expected 8 columns (origin, style code, name, department, year, PO number, unit price, unit cost); found "
             "3."},
            {8, "The style h-1 appears twice for Sri Lanka; it is first on line 2."},
            {9, "The style code of H62 holds text direction control characters."}};
        ASSERT_EQ(e.problems.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(e.problems[i].line, want[i].first);
            EXPECT_EQ(e.problems[i].reason, want[i].second);
        }
    }
    // No row was kept, not even the good one, since the whole file was refused.
    EXPECT_EQ(count(), 0);
}

TEST_F(StyleImport, SerialsAreUniqueAcrossBuyers) {
    {
        store::Tx tx(db_->connection(), store::TxMode::Write);
        const std::string other = add_buyer(tx, "MPO", "Maple", std::nullopt);
        // The other buyer imports the same style code first, in its own committed transaction.
        import_styles_csv(tx, other, "Sri Lanka,H26001,A,,,,,\n");
        tx.commit();
    }
    import("Sri Lanka,H26001,A,,,,,\n");
    store::Tx tx(db_->connection(), store::TxMode::Read);
    // One style code under two buyers yields two rows with two different serials.
    EXPECT_EQ(tx.query_one("SELECT count(DISTINCT ean_serial) AS n FROM styles")->integer("n"), 2);
}

// The preview tells new styles from changed prices and costs (a blank cell clears one), counts
// the styles whose prices stay, lists the refused rows, and writes nothing.
TEST_F(StyleImport, PreviewShowsWhatAnImportWouldChangeAndWritesNothing) {
    import(
        "Sri Lanka,H1,Tee,Womens,2026,PO,24.00,9.00\nSri Lanka,H2,Shirt,Mens,2026,PO,39.00,14.00\n"
        "Bangladesh,H3,Hoodie,Fleece,2026,PO,59.00,\n");
    // The audit count is read before the preview, so the test can show that the preview records no
    // admin change.
    std::int64_t changes_before = 0;
    {
        store::Tx tx(db_->connection(), store::TxMode::Read);
        changes_before = tx.query_one("SELECT count(*) AS n FROM admin_changes")->integer("n");
    }
    store::Tx tx(db_->connection(), store::TxMode::Read);
    const StylePreview p =
        preview_style_import(tx, buyer_,
                             "origin,style code,name,department,year,PO number,unit price,unit cost\n"
                             "Sri Lanka,H1,Tee renamed,Womens,2026,PO,24.00,9.00\n"  // prices stay
                             "Sri Lanka,h-2,Shirt,Mens,2026,PO,42.50,\n"             // price up, cost cleared
                             "Bangladesh,H3,Hoodie,Fleece,2026,PO,59,8\n"            // cost set
                             "Sri Lanka,H9,New,Knit,2027,PO-9,10,4\n"
                             "Nepal,H10,Nowhere,,,,,\n");
    ASSERT_EQ(p.added.size(), 1u);
    EXPECT_EQ(p.added[0].style.style_code, "H9");
    EXPECT_EQ(p.added[0].line, 5);
    ASSERT_EQ(p.changed.size(), 2u);
    EXPECT_EQ(p.changed[0].line, 3);
    EXPECT_EQ(p.changed[0].price_before, 3900);
    EXPECT_EQ(p.changed[0].price_after, 4250);
    EXPECT_EQ(p.changed[0].cost_before, 1400);
    EXPECT_EQ(p.changed[0].cost_after, std::nullopt);
    EXPECT_EQ(p.changed[1].cost_before, std::nullopt);
    EXPECT_EQ(p.changed[1].cost_after, 800);
    // H1 changes only its name, so it counts as a style whose prices stay, not as a change.
    EXPECT_EQ(p.same_prices, 1);
    ASSERT_EQ(p.refused.size(), 1u);
    EXPECT_EQ(p.refused[0].line, 6);
    // Still only the three imported styles, and H1 keeps its old name.
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(tx.query_one("SELECT count(*) AS n FROM admin_changes")->integer("n"), changes_before);
    EXPECT_EQ(tx.query_one("SELECT style_name FROM styles WHERE style_key = 'H1'")->text("style_name"), "Tee");
}

TEST_F(StyleImport, AFileWithoutStylesIsRefused) {
    // A header with no rows yields no styles and is refused with an ApiError rather than importing
    // nothing.
    EXPECT_THROW(import("origin,style code,name,department,year,PO number,unit price,unit cost\n"), ApiError);
}

TEST(Csv, QuotesDoubledQuotesAndEmbeddedNewlines) {
    const auto rows = parse_csv("a,\"b,\"\"c\"\"\",d\n\"x\ny\",z\n\nlast");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].cells, (std::vector<std::string>{"a", "b,\"c\"", "d"}));
    EXPECT_EQ(rows[1].cells, (std::vector<std::string>{"x\ny", "z"}));
    EXPECT_EQ(rows[1].line, 2);
    EXPECT_EQ(rows[2].line, 5);
}

}  // namespace quenor::domain
