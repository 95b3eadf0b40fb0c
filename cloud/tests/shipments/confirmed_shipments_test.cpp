// Contract tests of the corrections of confirmed shipments: the real server on a temporary
// database, called over HTTP as the client calls it. A correction is an audited colour command;
// every bad one is refused with a sentence and leaves every record as it was.
#include <gtest/gtest.h>

#include "domain/catalogue/colour_slots.hpp"
#include "domain/catalogue/style_registry.hpp"
#include "domain/catalogue/values.hpp"
#include "domain/shipments/shipment_totals.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {
namespace {

using domain::Role;

// Registers a style with colour slots and its production SKUs (slot-major, then sizes).
std::vector<std::string> seed_style(TestCloud& cloud, const std::string& client_id, const std::string& code,
                                    const std::vector<std::pair<int, std::string>>& slots, const std::vector<int>& sizes) {
    // The style is upserted first, then each colour slot is saved, then SKUs are made for the
    // given sizes, all in one write transaction committed before the barcodes are returned.
    store::Tx tx(cloud.db().connection(), store::TxMode::Write);
    domain::StyleInput input;
    input.origin_country = "Sri Lanka";
    input.style_code = code;
    input.year = 2026;
    domain::upsert_style(tx, client_id, input, "import");
    const domain::Origin& o = domain::require_origin("Sri Lanka");
    for (const auto& [slot, colour] : slots) domain::save_colour(tx, domain::Actor{client_id, ""}, o, code, colour, slot);
    // For slots {1, 7} and sizes {2} this yields two barcodes, slot 01's before slot 07's, which
    // SetUp indexes by position.
    auto barcodes = domain::ensure_style_skus(tx, client_id, "Sri Lanka", code, sizes);
    tx.commit();
    return barcodes;
}

// Each test runs against buyer A's world plus ship_b, a second shipment-facility account, and one
// style, H26002, with Black in slot 01 and Navy in slot 07.
class ConfirmedShipments : public ::testing::Test {
protected:
    void SetUp() override {
        w = make_world(cloud);
        // ship_b is the foreign caller, used by cases that must not see or touch buyer A's
        // shipments and slots.
        cloud.add_account("ship-b@world.example", "shipment_facility", {"BB"});
        ship_b = cloud.sign_in("ship-b@world.example").access_token;
        // H26002: slot 01 Black (size index 2), slot 07 Navy (size index 2).
        barcodes = seed_style(cloud, w.buyer_a, "H26002", {{1, "Black"}, {7, "Navy"}}, {2});
        // seed_style returns barcodes slot-major, so with slots {01 Black, 07 Navy} and one size,
        // index 0 is Black and index 1 is Navy.
        black = barcodes[0];
        navy = barcodes[1];
    }

    std::string ship() const { return w.token(Role::ShipmentFacility); }

    // A dispatched shipment of buyer A with these lines; gives its id.
    std::string dispatched(const std::vector<std::pair<std::string, int>>& lines) {
        // id starts null, so the first add opens a new draft; every later add passes that draft's
        // id back, so all lines land on one shipment before it is dispatched.
        json id = nullptr;
        for (const auto& [barcode, qty] : lines) {
            Reply r = cloud.rpc(ship(), "quenor_shipment_draft_add_v314",
                                {{"p_shipment_id", id}, {"p_origin_country", "Sri Lanka"}, {"p_barcode", barcode}, {"p_qty", qty}});
            EXPECT_EQ(200, r.status) << r.text;
            id = r.body["shipment_id"];
        }
        Reply d = cloud.rpc(ship(), "quenor_shipment_dispatch_v314", {{"p_shipment_id", id}});
        EXPECT_EQ(200, d.status) << d.text;
        return id.get<std::string>();
    }

    // A state written straight into the tables; the shipments' kept totals are counted again from
    // their lines, as the service keeps them.
    void sql(const std::string& statement, const std::vector<store::Value>& params = {}) {
        // Rows are written raw, bypassing the service, so every shipment's kept totals are
        // recounted before commit; without this the page's expected and missing figures would
        // disagree with the edited lines.
        store::Tx tx(cloud.db().connection(), store::TxMode::Write);
        tx.exec(statement, params);
        for (const auto& s : tx.query("SELECT id FROM shipments")) domain::recount_shipment_totals(tx, s.text("id"));
        tx.commit();
    }

    // Every line, colour slot and audit row of the database, as one text.
    std::string snapshot() {
        store::Tx tx(cloud.db().connection(), store::TxMode::Read);
        std::string out;
        // Rows are ordered so that two snapshots of an unchanged database compare equal as text;
        // the two audit counts catch a refused command that still wrote an audit row.
        for (const auto& r : tx.query(
                 "SELECT shipment_id || ':' || barcode || ':' || expected || ':' || received || ':' || colour AS line"
                 " FROM shipment_lines ORDER BY shipment_id, barcode"))
            out += r.text("line") + "\n";
        for (const auto& r : tx.query("SELECT slot || ':' || colour AS slot_colour FROM colour_slots ORDER BY slot"))
            out += r.text("slot_colour") + "\n";
        out += std::to_string(tx.query_one("SELECT count(*) AS n FROM manifest_corrections")->integer("n")) +
               " corrections\n";
        out += std::to_string(tx.query_one("SELECT count(*) AS n FROM colour_changes")->integer("n")) +
               " colour changes\n";
        return out;
    }

    // Corrections travel as the colour argument of the colour-save call; slot defaults to 7,
    // Navy's slot.
    Reply command(const std::string& token, const std::string& colour, int slot = 7) {
        return cloud.rpc(token, "quenor_shipment_colour_save_v326",
                         {{"p_origin_country", "Sri Lanka"}, {"p_style_code", "H26002"}, {"p_colour", colour},
                          {"p_colour_slot", slot}});
    }

    // Builds a removal command naming the shipment, barcode and pieces, joined by '|', for
    // command() to send as the colour.
    static std::string remove(const std::string& id, const std::string& barcode, int pieces) {
        return "@QUENOR_MANIFEST_REMOVE@" + id + "|" + barcode + "|" + std::to_string(pieces);
    }

    json detail(const std::string& id) {
        Reply r = cloud.rpc(ship(), "quenor_shipment_detail_v314", {{"p_shipment_id", id}});
        EXPECT_EQ(200, r.status) << r.text;
        return r.body;
    }

    TestCloud cloud;
    World w;
    std::string ship_b;
    std::vector<std::string> barcodes;
    std::string black, navy;
};

TEST_F(ConfirmedShipments, BadCorrectionsAreRefusedWithASentenceAndChangeNothing) {
    // Navy: expected 3, received 1 after the next line, so 2 pieces are unreceived; this gives the
    // "Only 2 unreceived" message below.
    const std::string received = dispatched({{navy, 3}, {black, 2}});
    sql("UPDATE shipment_lines SET received = 1 WHERE shipment_id = ?1 AND barcode = ?2", {received, navy});
    const std::string closed = dispatched({{navy, 2}});
    // A closed shipment whose lines can no longer be reduced.
    sql("UPDATE shipments SET status = 'closed', closed_at = dispatched_at WHERE id = ?1", {closed});
    const std::string ref = detail(received)["reference"];

    struct Case {
        const char* what;
        std::string token, colour;
        int status;
        std::string message;
    };
    // The rename case shows that " black " is matched to slot 01's Black despite its spaces and
    // case. The last case checks only that some message comes back.
    const std::vector<Case> cases = {
        {"removal above expected - received", ship(), remove(received, navy, 3), 400,
         "Only 2 unreceived piece(s) of " + navy + " can be removed from " + ref + "."},
        {"quantity correction on a closed shipment", ship(), remove(closed, navy, 1), 400,
         "Closed receiving history cannot be reduced."},
        {"rename to a name another slot of the style holds", ship(), "@QUENOR_RENAME@ black ", 400,
         "Colour Black already uses Slot 01."},
        {"a deletion's whole-line removal of a line with received pieces", ship(), remove(received, navy, 3), 400,
         "Only 2 unreceived piece(s) of " + navy + " can be removed from " + ref + "."},
        {"another buyer's shipment id", ship_b, remove(received, black, 1), 404, "Shipment not found."},
        {"another buyer renaming this buyer's slot", ship_b, "@QUENOR_RENAME@Teal", 400, ""},
    };
    // One snapshot taken before all cases; each case is compared to it, so a refused command that
    // changed anything fails at that case.
    const std::string before = snapshot();
    for (const auto& c : cases) {
        Reply r = command(c.token, c.colour);
        EXPECT_EQ(c.status, r.status) << c.what << ": " << r.text;
        const std::string message = r.body.value("message", "");
        // An empty expected message skips the exact check, but every refusal must still carry a
        // non-empty sentence.
        if (!c.message.empty()) EXPECT_EQ(c.message, message) << c.what;
        EXPECT_FALSE(message.empty()) << c.what;
        EXPECT_EQ(before, snapshot()) << c.what;
    }
}

TEST_F(ConfirmedShipments, RenameReachesConfirmedClosedAndSampleLinesWithAnAuditRow) {
    const std::string open = dispatched({{navy, 2}});
    const std::string closed = dispatched({{navy, 1}, {black, 1}});
    sql("UPDATE shipments SET status = 'closed', closed_at = dispatched_at WHERE id = ?1", {closed});
    // A dispatched sample shipment is inserted directly, and its line takes colour_slot_id from
    // the active slot 7 row, so the rename must reach sample lines through that slot.
    sql("INSERT INTO sample_shipments(id, client_id, origin_country, status, reference, created_at, confirmed_at,"
        " dispatched_at) VALUES ('smp-1', ?1, 'Sri Lanka', 'dispatched', 'SMP-SL-2026-0001', '2026-01-02T00:00:00.000Z',"
        " '2026-01-02T00:00:00.000Z', '2026-01-02T00:00:00.000Z')",
        {w.buyer_a});
    sql("INSERT INTO sample_shipment_lines(sample_shipment_id, sample_sku, style_code, style_key, colour, colour_slot,"
        " colour_slot_id, sample_stage, size, quantity, created_at, updated_at)"
        " SELECT 'smp-1', 'SMP-H26002-07-M', 'H26002', 'H26002', 'Navy', 7, id, 'fit', 'M', 1, created_at, created_at"
        " FROM colour_slots WHERE slot = 7 AND active = 1");

    // The double space collapses, and the lines, SKU and audit row all read "Deep Navy".
    Reply r = command(ship(), "@QUENOR_RENAME@Deep  Navy");
    ASSERT_EQ(200, r.status) << r.text;
    for (const std::string& id : {open, closed}) {
        for (const auto& line : detail(id)["rows"]) {
            // The rename touches only slot 07's barcode, on the dispatched and the closed shipment
            // alike; Black lines keep their colour.
            const std::string want = line["barcode"] == navy ? "Deep Navy" : "Black";
            EXPECT_EQ(want, line["colour"]) << id;
        }
    }
    store::Tx tx(cloud.db().connection(), store::TxMode::Read);
    EXPECT_EQ(
        "Deep Navy",
        tx.query_one("SELECT colour FROM sample_shipment_lines WHERE sample_shipment_id = 'smp-1'")->text("colour"));
    EXPECT_EQ("Deep Navy", tx.query_one("SELECT colour FROM skus WHERE barcode = ?1", {navy})->text("colour"));
    // The newest colour_changes row must be the rename's, with old and new names, the via value, a
    // user and a timestamp.
    const auto audit = tx.query_one(
        "SELECT old_colour, new_colour, via, user_id IS NOT NULL AS by_user, created_at <> '' AS dated"
        " FROM colour_changes ORDER BY id DESC LIMIT 1");
    EXPECT_EQ("Navy", audit->text("old_colour"));
    EXPECT_EQ("Deep Navy", audit->text("new_colour"));
    EXPECT_EQ("rename_command", audit->text("via"));
    EXPECT_EQ(1, audit->integer("by_user"));
    EXPECT_EQ(1, audit->integer("dated"));
}

TEST_F(ConfirmedShipments, RemovalOnAReceivingShipmentAnswersCorrectedFiguresAtOnceAndIsAudited) {
    // Navy is expected 10 and received 4, so 6 pieces are unreceived; Black is expected 3 and
    // received 0.
    const std::string id = dispatched({{navy, 10}, {black, 3}});
    sql("UPDATE shipment_lines SET received = 4 WHERE shipment_id = ?1 AND barcode = ?2", {id, navy});
    sql("UPDATE shipments SET status = 'receiving' WHERE id = ?1", {id});
    // Slot 1 is passed here, but the removal text names its own shipment and barcode. Removing all
    // 6 unreceived Navy pieces leaves Navy expected 4, received 4, missing 0.
    Reply r = command(ship(), remove(id, navy, 6), 1);
    ASSERT_EQ(200, r.status) << r.text;
    EXPECT_FALSE(r.body.value("message", "").empty());
    const json d = detail(id);
    EXPECT_EQ(d["status"], "receiving");
    for (const auto& line : d["rows"]) {
        if (line["barcode"] != navy) continue;
        EXPECT_EQ(4, line["expected"]);
        EXPECT_EQ(4, line["received"]);
        EXPECT_EQ(0, line["missing"]);
    }
    // The list's kept totals must already reflect the removal: expected 4 + 3 = 7, missing (4 − 4)
    // + (3 − 0) = 3.
    Reply page = cloud.rpc(ship(), "quenor_shipments_page_v314", {{"p_limit", 500}, {"p_offset", 0}});
    bool listed = false;
    for (const auto& s : page.body["rows"]) {
        if (s["id"] != id) continue;
        listed = true;
        EXPECT_EQ(7, s["expected"]);
        EXPECT_EQ(3, s["missing"]);
    }
    EXPECT_TRUE(listed);
    // Nothing more can go: the line is now fully received.
    EXPECT_EQ(400, command(ship(), remove(id, navy, 1)).status);

    store::Tx tx(cloud.db().connection(), store::TxMode::Read);
    const auto audit = tx.query(
        "SELECT kind, expected_before, expected_after, received_at_time, user_id IS NOT NULL AS by_user,"
        " created_at <> '' AS dated FROM manifest_corrections WHERE shipment_id = ?1",
        {id});
    // Exactly one correction row is kept for this shipment: the successful removal. It records 10
    // before, 4 after and 4 received at that time; the refused second removal adds none.
    ASSERT_EQ(1u, audit.size());
    EXPECT_EQ("manifest_remove", audit[0].text("kind"));
    EXPECT_EQ(10, audit[0].integer("expected_before"));
    EXPECT_EQ(4, audit[0].integer("expected_after"));
    EXPECT_EQ(4, audit[0].integer("received_at_time"));
    EXPECT_EQ(1, audit[0].integer("by_user"));
    EXPECT_EQ(1, audit[0].integer("dated"));
}

}  // namespace
}  // namespace quenor::testing
