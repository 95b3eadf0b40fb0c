// Contract tests of live stock: scan batches (receiving, sales, returns), the stock list,
// corrections and deletions, the day's figures, the movement history, alerts and notifications.
// The real server on a temporary database, called over HTTP as the client calls it. After every
// test the ledger rule is checked on the database: each item's stock is the sum of its movements.
#include <gtest/gtest.h>
#include <thread>

#include "domain/catalogue/colour_slots.hpp"
#include "domain/catalogue/ean13.hpp"
#include "domain/catalogue/style_registry.hpp"
#include "domain/identity/origins.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {
namespace {

using domain::Role;

// Everything is written in one write transaction, and the commit is what makes the style visible
// to the server. The tests treat the returned barcodes as sizes in order: with sizes {2, 3, 4},
// skus[0] reads back as S and skus[1] as M.
std::vector<std::string> seed_style(TestCloud& cloud, const std::string& client_id, const std::string& code,
                                    const std::vector<int>& sizes) {
    store::Tx tx(cloud.db().connection(), store::TxMode::Write);
    domain::StyleInput input;
    input.origin_country = "Sri Lanka";
    input.style_code = code;
    input.year = 2026;
    domain::upsert_style(tx, client_id, input, "import");
    domain::save_colour(tx, domain::Actor{client_id, ""}, domain::require_origin("Sri Lanka"), code, "Black", 1);
    auto barcodes = domain::ensure_style_skus(tx, client_id, "Sri Lanka", code, sizes);
    tx.commit();
    return barcodes;
}

class Stock : public ::testing::Test {
protected:
    // buyer_b's single SKU exists only so cross-buyer scans can be refused. The fixture's shipment
    // expects S twice and M once. L is a registered SKU that is not on the manifest, so receiving
    // it counts as an extra piece.
    void SetUp() override {
        w = make_world(cloud);
        skus = seed_style(cloud, w.buyer_a, "H26002", {2, 3, 4});
        sku_b = seed_style(cloud, w.buyer_b, "B10001", {3}).at(0);
        reference = dispatched_shipment({skus[0], skus[0], skus[1]});
    }

    // The ledger check runs after every test, including tests that change current_qty directly in
    // SQL. Such a test has to restore a consistent quantity before it ends.
    void TearDown() override { expect_ledger_adds_up(); }

    // Every stock item holds exactly the sum of its movements, and none is below 0.
    void expect_ledger_adds_up() {
        store::Tx tx(cloud.db().connection(), store::TxMode::Read);
        // A correlated subquery sums each item's movements. coalesce makes the total 0 for an item
        // that has no movements, so such an item passes only if its current_qty is also 0.
        for (const auto& r : tx.query("SELECT i.barcode AS barcode, i.current_qty AS qty,"
                                      " (SELECT coalesce(sum(m.quantity_change), 0) FROM stock_movements m WHERE "
                                      "m.stock_item_id = i.id) AS total"
                                      " FROM stock_items i")) {
            EXPECT_EQ(r.integer("qty"), r.integer("total")) << "ledger of " << r.text("barcode");
            EXPECT_GE(r.integer("qty"), 0) << r.text("barcode");
        }
    }

    // Each barcode is added with quantity 1 and a null shipment id, and the id from the last reply
    // is the one dispatched. The fixture's repeated skus[0] shows up as an expected quantity of 2
    // (3 pieces in all, at the shipments check of the first test). Failures use EXPECT, so a
    // failed dispatch returns an empty reference instead of stopping the test.
    std::string dispatched_shipment(const std::vector<std::string>& barcodes) {
        const std::string ship = w.token(Role::ShipmentFacility);
        std::string id;
        for (const auto& b : barcodes) {
            Reply r = cloud.rpc(
                ship, "quenor_shipment_draft_add_v314",
                {{"p_shipment_id", nullptr}, {"p_origin_country", "Sri Lanka"}, {"p_barcode", b}, {"p_qty", 1}});
            EXPECT_EQ(200, r.status) << r.text;
            id = r.body.value("shipment_id", "");
        }
        Reply d = cloud.rpc(ship, "quenor_shipment_dispatch_v314", {{"p_shipment_id", id}});
        EXPECT_EQ(200, d.status) << d.text;
        return d.body.value("reference", "");
    }

    // Returns an empty id when the start call fails. Callers then send that id and get the session
    // error.
    std::string session(Role role) {
        Reply r = cloud.rpc(w.token(role), "quenor_scanner_start_session", {{"p_device_id", "mobile-test"}});
        EXPECT_EQ(200, r.status) << r.text;
        return r.body.value("session_id", "");
    }

    // physical_scans is always 1. A null location lets the server choose the buyer's default
    // location. The first test sees this as warehouse_a, and the bad-input test gets an error once
    // no default exists.
    static json event(const std::string& event_id, const std::string& barcode, const std::string& operation,
                      const std::string& ref, int delta, const json& location = nullptr) {
        return {{"event_id", event_id},   {"barcode", barcode}, {"delta", delta},         {"physical_scans", 1},
                {"operation", operation}, {"reference", ref},   {"location_id", location}};
    }

    Reply batch(Role role, const std::string& session_id, const json& events) {
        return cloud.rpc(w.token(role), "quenor_scanner_scan_batch",
                         {{"p_session_id", session_id}, {"p_device_id", "mobile-test"}, {"p_events", events}});
    }

    // A single event still travels as a one-element batch, so replies are arrays read at index 0.
    Reply scan(Role role, const std::string& session_id, const json& e) {
        return batch(role, session_id, json::array({e}));
    }

    // Always a +1 receive_shipment from the inventory desk against the fixture's shipment
    // reference.
    Reply receive(const std::string& session_id, const std::string& event_id, const std::string& barcode) {
        return scan(Role::InventoryManager, session_id, event(event_id, barcode, "receive_shipment", reference, 1));
    }

    // A limit of 200 with offset 0 returns every row these tests create. Null client and location
    // mean no filter, and an empty search returns every row.
    json stock_rows(Role role = Role::InventoryManager, const std::string& search = "") {
        Reply r = cloud.rpc(w.token(role), "quenor_scanner_stock_page_v299",
                            {{"p_search", search},
                             {"p_limit", 200},
                             {"p_offset", 0},
                             {"p_client_id", nullptr},
                             {"p_location_id", nullptr}});
        EXPECT_EQ(200, r.status) << r.text;
        return r.body["rows"];
    }

    // Returns the first row with the barcode, or JSON null when none is listed. The deletion test
    // relies on that null.
    json item(const std::string& barcode) {
        for (const auto& r : stock_rows())
            if (r["barcode"] == barcode) return r;
        return nullptr;
    }

    // Reads the table directly and counts the movements of every buyer. It is the independent
    // check that a refused request wrote nothing.
    std::int64_t movements() {
        store::Tx tx(cloud.db().connection(), store::TxMode::Read);
        return tx.query_one("SELECT count(*) AS n FROM stock_movements")->integer("n");
    }

    // A null client_id applies no buyer filter. The owner then reads every buyer's history, while
    // passing buyer_b narrows it to that buyer.
    json activity(Role role, const json& client_id = nullptr) {
        Reply r = cloud.rpc(w.token(role), "quenor_inventory_activity_page_v299",
                            {{"p_search", ""},
                             {"p_operation", ""},
                             {"p_limit", 50},
                             {"p_offset", 0},
                             {"p_client_id", client_id},
                             {"p_location_id", nullptr}});
        EXPECT_EQ(200, r.status) << r.text;
        return r.body["rows"];
    }

    TestCloud cloud;
    World w;
    std::vector<std::string> skus;
    std::string sku_b, reference;
};

// The first S piece leaves quantity_after at 1, and the second S piece raises it to 2.
TEST_F(Stock, AReceivingScanCountsTheLineAndTheStockAndAnswersTheMovement) {
    const std::string s = session(Role::InventoryManager);
    Reply r = receive(s, "e1000000-0000-4000-8000-000000000001", skus[0]);
    ASSERT_EQ(200, r.status) << r.text;
    ASSERT_TRUE(r.body.is_array());
    const json& m = r.body[0];
    EXPECT_EQ(m["style_code"], "H26002");
    EXPECT_EQ(m["colour"], "Black");
    EXPECT_EQ(m["size"], "S");
    EXPECT_EQ(m["quantity_after"], 1);
    EXPECT_EQ(m["quantity_change"], 1);
    EXPECT_EQ(m["operation"], "receive_shipment");
    EXPECT_EQ(m["reference"], reference);
    ASSERT_EQ(200, receive(s, "e1000000-0000-4000-8000-000000000002", skus[0]).status);
    // A known garment that is not on the manifest is counted as extra.
    ASSERT_EQ(200, receive(s, "e1000000-0000-4000-8000-000000000003", skus[2]).status);

    const json row = item(skus[0]);
    EXPECT_EQ(row["current_qty"], 2);
    EXPECT_EQ(row["received"], 2);
    EXPECT_EQ(row["location_id"], w.warehouse_a) << "no location chosen: the buyer's default";
    Reply page =
        cloud.rpc(w.token(Role::InventoryManager), "quenor_shipments_page_v314", {{"p_limit", 50}, {"p_offset", 0}});
    // The fixture's shipment is the only one listed. It expected S 2 and M 1 and received S 2 plus
    // L 1: 3 received, 1 over (L) and 1 missing (M).
    const json& shipment = page.body["rows"][0];
    EXPECT_EQ(shipment["status"], "receiving");
    EXPECT_EQ(shipment["received"], 3);
    EXPECT_EQ(shipment["over"], 1);
    EXPECT_EQ(shipment["missing"], 1);
}

// The same event, sent again in the same session, after a new session, or from two devices at
// once, moves one piece and answers the first record every time.
TEST_F(Stock, AResentEventMovesStockOnceAndAnswersTheFirstRecord) {
    // The same event id is sent three ways. Each reply must equal the first record, and the stock
    // stays at 1 rather than 3.
    const std::string first = session(Role::InventoryManager);
    const std::string event_id = "e2000000-0000-4000-8000-000000000001";
    Reply a = receive(first, event_id, skus[0]);
    ASSERT_EQ(200, a.status) << a.text;
    Reply same_session = receive(first, event_id, skus[0]);
    Reply other_session = receive(session(Role::InventoryManager), event_id, skus[0]);
    for (const Reply* r : {&same_session, &other_session}) {
        ASSERT_EQ(200, r->status) << r->text;
        EXPECT_EQ(r->body[0], a.body[0]);
    }
    EXPECT_EQ(item(skus[0])["current_qty"], 1);

    const std::string parallel_id = "e2000000-0000-4000-8000-000000000002";
    // Six threads each open their own session and send one shared event id at the same moment. All
    // six must get the same record, and only one piece may move.
    std::vector<Reply> replies(6);
    std::vector<std::thread> devices;
    for (std::size_t i = 0; i < replies.size(); ++i)
        devices.emplace_back([&, i] { replies[i] = receive(session(Role::InventoryManager), parallel_id, skus[1]); });
    for (auto& t : devices) t.join();
    for (const auto& r : replies) {
        ASSERT_EQ(200, r.status) << r.text;
        EXPECT_EQ(r.body[0], replies[0].body[0]);
    }
    EXPECT_EQ(item(skus[1])["current_qty"], 1);
    // Two movements in all: one for the first event id and one for the parallel one, despite nine
    // sends.
    EXPECT_EQ(movements(), 2);
    // Another account cannot read or replay the record by its id.
    Reply other = scan(Role::Group, session(Role::Group), event(event_id, skus[0], "receive_shipment", reference, 1));
    EXPECT_EQ(400, other.status);
    EXPECT_EQ(other.body.value("message", ""), "Scan event " + event_id + " was already recorded by another account.");
}

TEST_F(Stock, OnlyAnInvalidScannerSessionIsNamedAsASession) {
    const std::string s = session(Role::InventoryManager);
    Reply unknown = receive("00000000-0000-4000-8000-000000000000", "e3000000-0000-4000-8000-000000000001", skus[0]);
    EXPECT_EQ(400, unknown.status);
    EXPECT_EQ(unknown.body.value("message", ""), "Scanner session is closed or invalid.");
    // After finish_session the session is refused with the same sentence as a session that never
    // existed.
    ASSERT_EQ(
        200, cloud.rpc(w.token(Role::InventoryManager), "quenor_scanner_finish_session", {{"p_session_id", s}}).status);
    Reply finished = receive(s, "e3000000-0000-4000-8000-000000000002", skus[0]);
    EXPECT_EQ(finished.body.value("message", ""), "Scanner session is closed or invalid.");
    // Another account's session is not this account's.
    Reply foreign = scan(Role::Group, session(Role::InventoryManager),
                         event("e3000000-0000-4000-8000-000000000003", skus[0], "receive_shipment", reference, 1));
    EXPECT_EQ(foreign.body.value("message", ""), "Scanner session is closed or invalid.");
    // Every attempt in this test was refused, so nothing may have moved.
    EXPECT_EQ(movements(), 0);
}

// Bad input: each refused with its sentence (never naming the session), nothing moved.
TEST_F(Stock, BadScanEventsAreRefusedAndMoveNothing) {
    std::string sample;
    {
        // A sample SKU is inserted directly, sharing the style and colour slot of skus[0] but with
        // kind 'sample'. Its barcode comes from compose_garment_ean.
        store::Tx tx(cloud.db().connection(), store::TxMode::Write);
        auto style = tx.query_one("SELECT style_id, colour_slot_id FROM skus WHERE barcode = ?1", {skus[0]});
        sample = domain::compose_garment_ean({'3', 1, 1, 3});
        tx.exec(
            "INSERT INTO skus(barcode, client_id, style_id, colour_slot_id, slot, colour, size, kind, sample_stage,"
            " created_at) VALUES (?1, ?2, ?3, ?4, 1, 'Black', 'M', 'sample', 'fit', '2026-09-18T10:00:00.000Z')",
            {sample, w.buyer_a, style->text("style_id"), style->text("colour_slot_id")});
        tx.commit();
    }
    // This shipment is closed by direct SQL, so only its status changes. It gives the "closed
    // shipment" case a locked reference.
    const std::string closed_ref = dispatched_shipment({skus[1]});
    {
        store::Tx tx(cloud.db().connection(), store::TxMode::Write);
        tx.exec("UPDATE shipments SET status = 'closed' WHERE reference = ?1", {closed_ref});
        tx.commit();
    }
    const std::string ev = "e4000000-0000-4000-8000-000000000001";
    struct Case {
        std::string what;
        Role role;
        json event;
        std::string message;
    };
    // Every case reuses the same event id. That works only because each case is refused and so
    // records nothing under that id.
    const std::vector<Case> cases = {
        {"unknown barcode", Role::InventoryManager, event(ev, "4006381333931", "receive_shipment", reference, 1),
         "Barcode 4006381333931 is not a registered SKU for this Buyer."},
        {"invalid barcode", Role::InventoryManager, event(ev, "12345", "receive_shipment", reference, 1),
         "Invalid Quenor Global EAN-13 barcode."},
        {"sample barcode", Role::InventoryManager, event(ev, sample, "receive_shipment", reference, 1),
         "Barcode " + sample + " is a sample barcode. Samples are not received into stock."},
        {"sample barcode at the till", Role::SalesErp, event(ev, sample, "retail_return", "", 1),
         "Barcode " + sample + " is a sample barcode. Samples are not received into stock."},
        {"another buyer's barcode", Role::InventoryManager, event(ev, sku_b, "receive_shipment", reference, 1),
         "Barcode " + sku_b + " is not a registered SKU for this Buyer."},
        {"another buyer's location", Role::InventoryManager,
         event(ev, skus[0], "receive_shipment", reference, 1, w.warehouse_b),
         "This location is not a stock location of this Buyer."},
        {"delta of 2", Role::InventoryManager, event(ev, skus[0], "receive_shipment", reference, 2),
         "A receive_shipment scan moves +1 piece."},
        {"receiving with -1", Role::InventoryManager, event(ev, skus[0], "receive_shipment", reference, -1),
         "A receive_shipment scan moves +1 piece."},
        {"sale with +1", Role::SalesErp, event(ev, skus[0], "retail_sale", "", 1),
         "A retail_sale scan moves -1 piece."},
        {"unknown operation", Role::InventoryManager, event(ev, skus[0], "teleport", reference, 1),
         "Unknown stock operation teleport."},
        {"a sale from the inventory desk", Role::InventoryManager, event(ev, skus[0], "retail_sale", "", -1),
         "This account cannot record retail_sale scans."},
        {"receiving from the sales desk", Role::SalesErp, event(ev, skus[0], "receive_shipment", reference, 1),
         "This account cannot record receive_shipment scans."},
        {"online sale without reference", Role::SalesErp, event(ev, skus[0], "online_sale", "  ", -1),
         "An online order or fulfilment reference is required."},
        {"sale of nothing on hand", Role::SalesErp, event(ev, skus[0], "retail_sale", "", -1),
         "No stock on hand for " + skus[0] + " at Alpha Warehouse."},
        {"closed shipment", Role::InventoryManager, event(ev, skus[1], "receive_shipment", closed_ref, 1),
         "Shipment " + closed_ref + " is closed. Receiving is locked."},
        {"unknown reference", Role::InventoryManager, event(ev, skus[1], "receive_shipment", "SL-1999-0001", 1),
         "Shipment SL-1999-0001 is not an incoming shipment of this Buyer."},
        {"control character in the reference", Role::SalesErp, event(ev, skus[0], "retail_return", "R\n1", 1),
         "The reference may not contain control characters (such as NUL, tab or a line break)."},
        {"no reference", Role::InventoryManager, event(ev, skus[1], "receive_shipment", "", 1),
         "Choose the shipment being received first."},
        {"no event id", Role::InventoryManager, event("", skus[1], "receive_shipment", reference, 1),
         "Each scan event needs an event id, a barcode and an operation."},
    };
    // Each case starts a fresh session for its own role. "ession" matches both "Session" and
    // "session", so no refusal may mention a session.
    for (const auto& c : cases) {
        Reply r = scan(c.role, session(c.role), c.event);
        EXPECT_EQ(400, r.status) << c.what << ": " << r.text;
        EXPECT_EQ(r.body.value("message", ""), c.message) << c.what;
        EXPECT_EQ(r.body.value("message", "").find("ession"), std::string::npos) << c.what;
    }
    // Batches: none, over the limit, and one bad event among good ones.
    const std::string s = session(Role::InventoryManager);
    json many = json::array();
    // 101 events is one over the limit of 100. The id suffix 100000000000 + i keeps every id at
    // twelve final digits and distinct.
    for (int i = 0; i < 101; ++i)
        many.push_back(event("e5000000-0000-4000-8000-" + std::to_string(100000000000 + i), skus[0], "receive_shipment",
                             reference, 1));
    EXPECT_EQ(batch(Role::InventoryManager, s, many).body.value("message", ""),
              "A scan batch holds at most 100 events.");
    EXPECT_EQ(batch(Role::InventoryManager, s, json::array()).body.value("message", ""),
              "Send at least one scan event.");
    json huge = json::array();
    // Ten thousand copies of one event only have to fail with some message. The exact status and
    // sentence are left open.
    for (int i = 0; i < 10000; ++i) huge.push_back(many[0]);
    Reply too_many = batch(Role::InventoryManager, s, huge);
    EXPECT_GE(too_many.status, 400) << "ten thousand events are refused";
    EXPECT_FALSE(too_many.body.value("message", "").empty());
    // Two valid receipts followed by one bad barcode: the whole batch is refused, so the two good
    // events move nothing either.
    json mixed = json::array({many[0], many[1], event(ev, "12345", "receive_shipment", reference, 1)});
    EXPECT_EQ(batch(Role::InventoryManager, s, mixed).body.value("message", ""),
              "Invalid Quenor Global EAN-13 barcode.");
    EXPECT_EQ(movements(), 0) << "a refused batch moves nothing";
    {
        store::Tx tx(cloud.db().connection(), store::TxMode::Write);
        // With no default location left for buyer_a, a receipt without a location has nowhere to
        // go and is refused.
        tx.exec("UPDATE locations SET is_default = 0 WHERE client_id = ?1", {w.buyer_a});
        tx.commit();
    }
    EXPECT_EQ(receive(s, ev, skus[0]).body.value("message", ""), "Choose a working location first.");
    EXPECT_EQ(movements(), 0);
}

TEST_F(Stock, SalesAndReturnsMoveStockAndTheDaysFigures) {
    // Three S pieces are received first, so the till starts from 3 on hand at warehouse_a.
    const std::string in = session(Role::InventoryManager);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(200, receive(in, "e6000000-0000-4000-8000-00000000000" + std::to_string(i), skus[0]).status);
    const std::string till = session(Role::SalesErp);
    // Returns quantity_after, or -1 if the reply has none. That keeps a failed scan from matching
    // an expected count.
    auto sell = [&](const std::string& id, const std::string& op, const std::string& ref, int delta) {
        Reply r = scan(Role::SalesErp, till, event(id, skus[0], op, ref, delta));
        EXPECT_EQ(200, r.status) << op << ": " << r.text;
        return r.body[0].value("quantity_after", -1);
    };
    // 3 becomes 2 after the retail sale, 1 after the online sale and 2 after the online return.
    // Online operations carry the order reference ORD-1.
    EXPECT_EQ(sell("e6100000-0000-4000-8000-000000000001", "retail_sale", "", -1), 2);
    EXPECT_EQ(sell("e6100000-0000-4000-8000-000000000002", "online_sale", "ORD-1", -1), 1);
    EXPECT_EQ(sell("e6100000-0000-4000-8000-000000000003", "online_return", "ORD-1", 1), 2);
    // A return of a garment never stocked at the store makes its stock item there.
    Reply store_return = scan(Role::SalesErp, till,
                              event("e6100000-0000-4000-8000-000000000004", skus[2], "retail_return", "", 1,
                                    cloud.add_location("Alpha Outlet", "retail_store", std::string("BA"))));
    ASSERT_EQ(200, store_return.status) << store_return.text;
    EXPECT_EQ(store_return.body[0]["quantity_after"], 1);

    const json row = item(skus[0]);
    EXPECT_EQ(row["current_qty"], 2);
    EXPECT_EQ(row["received"], 3);
    EXPECT_EQ(row["retail_sold"], 1);
    EXPECT_EQ(row["online_sold"], 1);
    // A day start in 2000 includes every movement. on_hand 3 is the 2 S at the warehouse plus the
    // 1 L at the outlet, and returns 2 is the online return plus the outlet return.
    Reply today =
        cloud.rpc(w.token(Role::SalesErp), "quenor_inventory_dashboard_v299",
                  {{"p_client_id", nullptr}, {"p_day_start", "2000-01-01T00:00:00.000Z"}, {"p_location_id", nullptr}});
    ASSERT_EQ(200, today.status) << today.text;
    EXPECT_EQ(today.body,
              (json{{"on_hand", 3}, {"received", 3}, {"retail_sold", 1}, {"online_sold", 1}, {"returns", 2}}));
    // A day start in 2999 includes no movement, so the day's counts are 0. on_hand still reads 2,
    // because on_hand is not bounded by the day and warehouse_a excludes the outlet's L.
    Reply tomorrow = cloud.rpc(
        w.token(Role::InventoryManager), "quenor_inventory_dashboard_v299",
        {{"p_client_id", nullptr}, {"p_day_start", "2999-01-01T00:00:00.000Z"}, {"p_location_id", w.warehouse_a}});
    EXPECT_EQ(tomorrow.body,
              (json{{"on_hand", 2}, {"received", 0}, {"retail_sold", 0}, {"online_sold", 0}, {"returns", 0}}));

    // History newest first, with who made each movement; the owner reads every buyer.
    const json rows = activity(Role::InventoryManager);
    // 7 movements: 3 receipts, 2 sales and 2 returns. The newest is first, so rows[6] is the
    // oldest receipt.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0]["operation"], "retail_return");
    EXPECT_EQ(rows[1]["operation"], "online_return");
    EXPECT_EQ(rows[1]["reference"], "ORD-1");
    EXPECT_EQ(rows[6]["operation"], "receive_shipment");
    EXPECT_FALSE(rows[6].value("scanned_by_label", "").empty());
    EXPECT_EQ(activity(Role::Owner).size(), 7u);
    // buyer_b has no movements, so filtering the owner's history to that buyer returns nothing.
    EXPECT_EQ(activity(Role::Owner, w.buyer_b).size(), 0u);
}

TEST_F(Stock, CorrectionsAndDeletionsNeedAReasonAndAreMovements) {
    const std::string s = session(Role::InventoryManager);
    ASSERT_EQ(200, receive(s, "e7000000-0000-4000-8000-000000000001", skus[0]).status);
    const std::string id = item(skus[0])["id"];
    const std::string inv = w.token(Role::InventoryManager);
    // Every call targets the same item; only the new quantity and the reason vary.
    auto adjust = [&](const json& qty, const std::string& reason) {
        return cloud.rpc(inv, "quenor_inventory_adjust_item_v299",
                         {{"p_item_id", id},
                          {"p_location_id", nullptr},
                          {"p_new_qty", qty},
                          {"p_reason", reason},
                          {"p_device_id", "mobile-test"}});
    };
    struct Bad {
        json qty;
        std::string reason, message;
    };
    // Reasons are trimmed before the minimum of 3 characters is checked: " ab " becomes 2
    // characters and is refused. Quantities must stay between 0 and 1000000.
    for (const Bad& b : std::vector<Bad>{{5, "   ", "Enter a reason of at least 3 characters."},
                                         {5, " ab ", "Enter a reason of at least 3 characters."},
                                         {-1, "count", "Stock cannot be set below 0."},
                                         {1000001, "count", "Stock can be set to at most 1000000 pieces."}}) {
        Reply r = adjust(b.qty, b.reason);
        EXPECT_EQ(400, r.status) << r.text;
        EXPECT_EQ(r.body.value("message", ""), b.message);
    }
    // None of the refused corrections changed the stock.
    EXPECT_EQ(item(skus[0])["current_qty"], 1);
    // The reason is stored trimmed as the reference. The movement is the difference, 4 − 1 = 3,
    // not the new quantity.
    Reply ok = adjust(4, " cycle count ");
    ASSERT_EQ(200, ok.status) << ok.text;
    EXPECT_EQ(item(skus[0])["current_qty"], 4);
    json last = activity(Role::InventoryManager)[0];
    EXPECT_EQ(last["operation"], "stock_adjustment");
    EXPECT_EQ(last["quantity_change"], 3);
    EXPECT_EQ(last["quantity_after"], 4);
    EXPECT_EQ(last["reference"], "cycle count");
    EXPECT_EQ(200, adjust(0, "all gone").status) << "0 is a quantity";

    auto remove = [&](const std::string& reason) {
        return cloud.rpc(inv, "quenor_inventory_delete_item_v299",
                         {{"p_item_id", id}, {"p_reason", reason}, {"p_device_id", "mobile-test"}});
    };
    // A blank reason is refused before anything is deleted.
    EXPECT_EQ(remove("  ").body.value("message", ""), "Enter a reason of at least 3 characters.");
    // The item is raised to 2 first, so the deletion's movement shows as −2 rather than 0.
    ASSERT_EQ(200, adjust(2, "found two").status);
    ASSERT_EQ(200, remove("label misprint").status);
    EXPECT_TRUE(item(skus[0]).is_null()) << "a deleted item leaves the stock list";
    last = activity(Role::InventoryManager)[0];
    EXPECT_EQ(last["operation"], "stock_delete");
    EXPECT_EQ(last["quantity_change"], -2);
    EXPECT_EQ(last["quantity_after"], 0);
    // Once deleted, the item is gone, so a second deletion finds nothing.
    EXPECT_EQ(remove("again").body.value("message", ""), "Stock item not found.");
    // Receiving the garment again brings the item back, its ledger intact.
    ASSERT_EQ(200, receive(s, "e7000000-0000-4000-8000-000000000002", skus[0]).status);
    EXPECT_EQ(item(skus[0])["current_qty"], 1);
}

// Stock changed outside the ledger is caught by the next movement, which is refused whole.
TEST_F(Stock, AMovementOnStockThatDoesNotAddUpIsRefusedAndWritesNothing) {
    const std::string s = session(Role::InventoryManager);
    ASSERT_EQ(200, receive(s, "ea000000-0000-4000-8000-000000000001", skus[0]).status);
    {
        // current_qty is set to 7 outside the ledger, while the movements still sum to 1.
        store::Tx tx(cloud.db().connection(), store::TxMode::Write);
        tx.exec("UPDATE stock_items SET current_qty = 7 WHERE barcode = ?1", {skus[0]});
        tx.commit();
    }
    // The check fails with a server error rather than a 400. The movement count stays 1 and the
    // stock stays 7, so nothing was written.
    Reply r = receive(s, "ea000000-0000-4000-8000-000000000002", skus[0]);
    EXPECT_EQ(500, r.status) << r.text;
    EXPECT_EQ(r.body.value("message", ""),
              "The stock of " + skus[0] + " does not add up to its movements. Nothing was changed.");
    EXPECT_EQ(movements(), 1);
    EXPECT_EQ(item(skus[0])["current_qty"], 7);
    {
        store::Tx tx(cloud.db().connection(), store::TxMode::Write);
        // Restores the quantity to the ledger's sum of 1 so the TearDown ledger check passes.
        tx.exec("UPDATE stock_items SET current_qty = 1 WHERE barcode = ?1", {skus[0]});
        tx.commit();
    }
}

TEST_F(Stock, TheStockListIsSearchedByStyleColourSizeOrBarcode) {
    const std::string s = session(Role::InventoryManager);
    ASSERT_EQ(200, receive(s, "e8000000-0000-4000-8000-000000000001", skus[0]).status);
    ASSERT_EQ(200, receive(s, "e8000000-0000-4000-8000-000000000002", skus[1]).status);
    struct Case {
        std::string search;
        std::size_t rows;
    };
    // The style code matches without regard to case or the hyphen, and so does the colour. "M"
    // finds only the M row. "%" matches nothing, so it is not treated as a wildcard.
    for (const Case& c :
         std::vector<Case>{{"", 2}, {"h26-002", 2}, {"black", 2}, {"M", 1}, {skus[1], 1}, {"navy", 0}, {"%", 0}})
        EXPECT_EQ(stock_rows(Role::InventoryManager, c.search).size(), c.rows) << "search " << c.search;
    // Rows come in size order, so S precedes M.
    EXPECT_EQ(stock_rows(Role::InventoryManager)[0]["size"], "S") << "sizes in their order";
}

TEST_F(Stock, AlertsCountIncomingVarianceLowAndOutAndNotificationsArePerReader) {
    const std::string s = session(Role::InventoryManager);
    // S is received once and L once, L being the extra piece off the manifest.
    ASSERT_EQ(200, receive(s, "e9000000-0000-4000-8000-000000000001", skus[0]).status);
    ASSERT_EQ(200, receive(s, "e9000000-0000-4000-8000-000000000002", skus[2]).status);
    // L is set to 0, which makes it the out-of-stock SKU. S, left at 1, is the low-stock one.
    const std::string id = item(skus[2])["id"];
    ASSERT_EQ(200, cloud
                       .rpc(w.token(Role::InventoryManager), "quenor_inventory_adjust_item_v299",
                            {{"p_item_id", id}, {"p_new_qty", 0}, {"p_reason", "damaged"}})
                       .status);
    // A second shipment is dispatched and closed directly in SQL. The fixture's shipment, still
    // being received, is the incoming one, and no close ran, so there are no alert rows.
    const std::string closed = dispatched_shipment({skus[1]});
    {
        store::Tx tx(cloud.db().connection(), store::TxMode::Write);
        tx.exec("UPDATE shipments SET status = 'closed' WHERE reference = ?1", {closed});
        tx.commit();
    }
    Reply a = cloud.rpc(w.token(Role::InventoryManager), "quenor_inventory_alerts_v316", {{"p_limit", 25}});
    ASSERT_EQ(200, a.status) << a.text;
    EXPECT_EQ(
        a.body,
        (json{{"incoming_shipments", 1},
              {"variance_shipments", 1},
              {"low_stock_skus", 1},
              {"out_of_stock_skus", 1},
              {"rows", json::array()}}));

    // Two dispatches notified the buyer's inventory desk; read marks are per account.
    Reply n = cloud.rpc(w.token(Role::InventoryManager), "quenor_notifications_page_v316", {{"p_limit", 50}});
    ASSERT_EQ(200, n.status) << n.text;
    EXPECT_EQ(n.body["unread"], 2);
    ASSERT_EQ(n.body["rows"].size(), 2u);
    EXPECT_EQ(n.body["rows"][0]["title"], "Incoming shipment " + closed + ".");
    EXPECT_TRUE(n.body["rows"][0]["read_at"].is_null());
    {
        // Marks only the fixture shipment's notification as read, and only for the inventory
        // desk's user.
        store::Tx tx(cloud.db().connection(), store::TxMode::Write);
        const std::string inv_user =
            tx.query_one("SELECT id FROM users WHERE email = ?1", {w.email.at(Role::InventoryManager)})->text("id");
        tx.exec(
            "INSERT INTO notification_reads(notification_id, user_id, read_at) SELECT id, ?1, "
            "'2026-09-18T10:00:00.000Z'"
            " FROM notifications WHERE audience = 'inventory' AND title = ?2",
            {inv_user, "Incoming shipment " + reference + "."});
        tx.commit();
    }
    n = cloud.rpc(w.token(Role::InventoryManager), "quenor_notifications_page_v316", {{"p_limit", 50}});
    EXPECT_EQ(n.body["unread"], 1);
    // The read notification, now listed second, carries the read time that was written for it.
    EXPECT_EQ(n.body["rows"][1]["read_at"], "2026-09-18T10:00:00.000Z");
    // Group and the owner still count both notifications as unread, so read marks apply to one
    // account only.
    EXPECT_EQ(cloud.rpc(w.token(Role::Group), "quenor_notifications_page_v316", {{"p_limit", 50}}).body["unread"], 2)
        << "another reader has read nothing";
    Reply owner = cloud.rpc(w.token(Role::Owner), "quenor_notifications_page_v316", {{"p_limit", 50}});
    EXPECT_EQ(owner.body["unread"], 2) << owner.text;
}

}  // namespace
}  // namespace quenor::testing
