// A database written before totals were kept where they are read is migrated with them filled from
// its rows: shipment totals, stock levels and their value, sales per day and quarter hour, fabric
// counters, approved SKUs, the list columns copied onto items, SKUs and rolls, and the search
// words. Runs on the engine the tests run on.
#include <gtest/gtest.h>

#include "store/dialect.hpp"
#include "store/migrate.hpp"
#include "support/test_cloud.hpp"

namespace quenor::store {

using quenor::testing::ScratchDatabase;

namespace {

// Migrations whose version is at or above this are the ones that keep totals: they are skipped
// when building the older database and then applied by migrate().
constexpr int kFirstKeptTotals = 14;

// Applies the migrations before the kept totals, as an older service did.
void migrate_before_kept_totals(Connection& c) {
    // On Postgres the prelude has to run before any schema script.
    if (c.engine() == Engine::Postgres) c.exec_script(dialect::postgres_prelude());
    // The migrations table is created by hand so that the versions recorded below mark the older
    // schema as already applied.
    c.exec_script(
        "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, name TEXT NOT NULL, applied_at TEXT NOT NULL)");
    // Each older migration is adapted to the engine, run, recorded with its version and name, and
    // committed one at a time.
    for (const auto& m : embedded_migrations()) {
        if (m.version >= kFirstKeptTotals) continue;
        Tx tx(c, TxMode::Write);
        c.exec_script(schema_for(c.engine(), m.sql));
        tx.exec("INSERT INTO schema_migrations(version, name, applied_at) VALUES (?1, ?2, '2026-01-01T00:00:00.000Z')",
                {std::int64_t{m.version}, m.name});
        tx.commit();
    }
}

// Rows as the service wrote them then: one buyer with a warehouse, a style in "Navy Blue" with
// sizes M and L, stock with a receipt, two sales and a return, a closed, a dispatched and an
// open shipment, and a fabric lot of two rolls.
constexpr const char* kOlderRows = R"sql(
INSERT INTO buyers(id, code, name, created_at) VALUES ('b1', 'BA', 'Buyer', 't');
INSERT INTO locations(id, client_id, name, type, is_default, created_at) VALUES ('w1', 'b1', 'Warehouse', 'warehouse', 1, 't');
INSERT INTO locations(id, client_id, name, type, created_at) VALUES ('f1', NULL, 'Fabric', 'fabric_store', 't');
INSERT INTO styles(id, client_id, origin_country, style_code, style_key, unit_price_cents, unit_cost_cents, ean_serial, source, created_at, updated_at)
  VALUES ('st1', 'b1', 'Sri Lanka', 'H26-002', 'H26002', 2400, 950, 1, 'import', 't', 't');
INSERT INTO colour_slots(id, style_id, slot, colour, colour_key, created_at) VALUES ('cs1', 'st1', 1, 'Navy Blue', 'navy blue', 't');
INSERT INTO skus(barcode, client_id, style_id, colour_slot_id, slot, colour, size, kind, created_at) VALUES
  ('2000001010400', 'b1', 'st1', 'cs1', 1, 'Navy Blue', 'M', 'production', 't'),
  ('2000001010500', 'b1', 'st1', 'cs1', 1, 'Navy Blue', 'L', 'production', 't'),
  ('2000001010600', 'b1', 'st1', 'cs1', 1, 'Navy Blue', 'XL', 'production', 't');
INSERT INTO stock_items(id, client_id, barcode, location_id, current_qty, received, retail_sold, returned, created_at, updated_at)
  VALUES ('i1', 'b1', '2000001010400', 'w1', 4, 5, 2, 1, 't', 't');
INSERT INTO stock_movements(id, seq, event_id, stock_item_id, client_id, location_id, barcode, operation, quantity_change, quantity_after, reference, unit_price_cents, unit_cost_cents, scanned_at) VALUES
  ('m1', 1, 'e1', 'i1', 'b1', 'w1', '2000001010400', 'receive_shipment', 5, 5, 'SL-2026-0001', NULL, NULL, '2026-09-17T10:00:00.000Z'),
  ('m2', 2, 'e2', 'i1', 'b1', 'w1', '2000001010400', 'retail_sale', -1, 4, '', 2400, 950, '2026-09-17T10:14:59.999Z'),
  ('m3', 3, 'e3', 'i1', 'b1', 'w1', '2000001010400', 'online_sale', -1, 3, 'WEB-9', 2000, 950, '2026-09-17T10:15:00.000Z'),
  ('m4', 4, 'e4', 'i1', 'b1', 'w1', '2000001010400', 'retail_return', 1, 4, '', 2400, 950, '2026-09-18T00:01:00.000Z');
INSERT INTO shipments(id, client_id, origin_country, status, reference, created_at) VALUES
  ('s1', 'b1', 'Sri Lanka', 'closed', 'SL-2026-0001', 't'),
  ('s2', 'b1', 'Sri Lanka', 'dispatched', 'SL-2026-0002', 't'),
  ('s3', 'b1', 'Sri Lanka', 'building', NULL, 't');
INSERT INTO shipment_lines(shipment_id, barcode, expected, received, created_at, updated_at) VALUES
  ('s1', '2000001010400', 6, 5, 't', 't'), ('s1', '2000001010500', 0, 2, 't', 't'),
  ('s2', '2000001010500', 3, 0, 't', 't'), ('s3', '2000001010600', 7, 0, 't', 't');
INSERT INTO fabric_lots(id, fabric_code, fabric_name, origin_country, colour, width_unit, unit, created_at)
  VALUES ('l1', 'FAB-2026-0001', 'Cotton Twill', 'Sri Lanka', 'Navy', 'in', 'm', '2026-09-01T00:00:00.000Z');
INSERT INTO fabric_rolls(id, lot_id, roll_no, serial, barcode, initial_micro, remaining_micro, status, assigned_style, location_id, rack, created_at, updated_at) VALUES
  ('r1', 'l1', 1, 1, '2900000000017', 50000000, 20000000, 'part_used', 'H26-025M', 'f1', 'A-03', 't', 't'),
  ('r2', 'l1', 2, 2, '2900000000024', 40000000, 40000000, 'in_stock', NULL, 'f1', NULL, 't', 't');
)sql";

// Renders each row as its cells in the selected order, read as text by column name and joined with
// '|', so "SELECT id, total_lines" gives rows like "s1|2".
std::vector<std::string> texts(Tx& tx, const std::string& sql) {
    std::vector<std::string> out;
    for (const auto& r : tx.query(sql)) {
        std::string row;
        for (const auto& column : r.column_names())
            row += (&column == &r.column_names().front() ? "" : "|") + r.text(column);
        out.push_back(row);
    }
    return out;
}

}  // namespace

// The older rows are inserted only after the older schema exists and before the rest of the
// migrations run, so every kept total below must come from the backfill.
TEST(MigrationBackfill, AnOlderDatabaseGetsItsKeptTotalsFromItsRows) {
    ScratchDatabase scratch;
    Database db(scratch.location());
    {
        auto c = db.connection();
        migrate_before_kept_totals(*c);
        c->exec_script(kOlderRows);
        // migrate() is expected to apply every version from 14 up to the last one; for example, a
        // last version of 20 gives 20 - 14 + 1 = 7.
        EXPECT_EQ(migrate(*c), static_cast<int>(embedded_migrations().back().version - kFirstKeptTotals + 1));
    }
    Tx tx(db.connection(), TxMode::Read);
    using Rows = std::vector<std::string>;
    // Worked for s1: expected 6 + 0 = 6, received 5 + 2 = 7, missing 1 from the first line's 6 -
    // 5, over 2 from the second line's 2 - 0, and 2 lines.
    EXPECT_EQ(texts(tx,
                    "SELECT id, total_expected, total_received, total_missing, total_over, total_lines"
                    " FROM shipments ORDER BY id"),
              (Rows{"s1|6|7|1|2|2", "s2|3|0|3|0|1", "s3|7|0|7|0|1"}));
    // On hand is the item's current_qty of 4, valued at its unit cost as 4 * 950 = 3800.
    EXPECT_EQ(texts(tx, "SELECT client_id, location_id, on_hand, cost_value_cents FROM stock_levels"),
              (Rows{"b1|w1|4|3800"}));
    // The receipt is left out of the sales. On the 17th the two sales give 2 units, 2400 + 2000
    // revenue and 2 * 950 cost, and the return on the 18th counts as negative.
    EXPECT_EQ(texts(tx, "SELECT day, units, revenue_cents, cost_cents FROM sales_days ORDER BY day"),
              (Rows{"2026-09-17|2|4400|1900", "2026-09-18|-1|-2400|-950"}));
    // 10:14:59.999 falls in the 10:00 quarter and 10:15:00.000 starts the next one, so the two
    // sales land in separate buckets.
    EXPECT_EQ(texts(tx, "SELECT quarter, units, revenue_cents FROM sales_quarters ORDER BY quarter"),
              (Rows{"2026-09-17T10:00|1|2400", "2026-09-17T10:15|1|2000", "2026-09-18T00:00|-1|-2400"}));
    // Rolls are counted per status. Only r1 has an assigned style, which makes its assigned count
    // 1.
    EXPECT_EQ(texts(tx, "SELECT status, assigned, unit, rolls, remaining_micro FROM fabric_counts ORDER BY status"),
              (Rows{"in_stock|0|m|1|40000000", "part_used|1|m|1|20000000"}));
    // M has stock, L was on a closed and a dispatched shipment, XL only on the open draft.
    EXPECT_EQ(texts(tx, "SELECT size, approved, style_key, size_rank FROM skus ORDER BY size_rank"),
              (Rows{"M|1|H26002|4", "L|1|H26002|5", "XL|0|H26002|6"}));
    // Two SKUs are approved: M and L, but not XL.
    EXPECT_EQ(texts(tx, "SELECT client_id, approved_skus FROM buyer_sku_counts"), (Rows{"b1|2"}));
    // The item takes the style key, colour and size rank of its SKU.
    EXPECT_EQ(texts(tx, "SELECT style_key, colour, size_rank FROM stock_items"), (Rows{"H26002|Navy Blue|4"}));
    // Each roll takes its lot's created_at and fabric code.
    EXPECT_EQ(texts(tx, "SELECT id, lot_created_at, fabric_code FROM fabric_rolls ORDER BY id"),
              (Rows{"r1|2026-09-01T00:00:00.000Z|FAB-2026-0001", "r2|2026-09-01T00:00:00.000Z|FAB-2026-0001"}));
    // For this SKU the words are its barcode, "blue" and "navy blue" from its colour, its style
    // key and its lowercased size, each behind a one-letter prefix.
    EXPECT_EQ(texts(tx, "SELECT word FROM search_words WHERE kind = 'sku' AND ref = '2000001010400' ORDER BY word"),
              (Rows{"b:2000001010400", "c:blue", "c:navy blue", "s:H26002", "z:m"}));
    // Lot l1 gets its lowercased code, name, colour and "twill", but not "cotton". r1 also gets
    // its rack and its assigned style in lowercase, while r2, which has neither, gets only its
    // barcode.
    EXPECT_EQ(texts(tx, "SELECT kind, word, ref FROM search_words WHERE kind <> 'sku' ORDER BY kind, word, ref"),
              (Rows{"fabric_lot|cotton twill|l1", "fabric_lot|fab-2026-0001|l1", "fabric_lot|navy|l1",
                    "fabric_lot|twill|l1", "fabric_roll|2900000000017|r1", "fabric_roll|2900000000024|r2",
                    "fabric_roll|a-03|r1", "fabric_roll|h26-025m|r1"}));
    // The reference key is the lowercased reference, and an empty reference stays empty.
    EXPECT_EQ(texts(tx, "SELECT reference_key FROM stock_movements ORDER BY seq"),
              (Rows{"sl-2026-0001", "", "web-9", ""}));
    tx.commit();
}

}  // namespace quenor::store
