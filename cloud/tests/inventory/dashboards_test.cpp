// Contract tests of the owner's and the buyers' dashboards over HTTP, on the real server: a day
// of sales and returns at two prices and two locations adds up exactly in the owner's figures,
// by period, by location and by day; a later price change rewrites none of it; the buyer sees
// its own approved SKUs only; and the sales terminal's scan answer carries what the terminal's
// own calls would answer.
#include <gtest/gtest.h>

#include "domain/catalogue/colour_slots.hpp"
#include "domain/catalogue/style_registry.hpp"
#include "domain/identity/origins.hpp"
#include "domain/inventory/stock_ledger.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {
namespace {

using domain::Role;

// A registered style in one colour and one size; answers its barcode.
std::string seed_style(TestCloud& cloud, const std::string& client_id, const std::string& code, int size,
                       long long price_cents, long long cost_cents) {
    store::Tx tx(cloud.db().connection(), store::TxMode::Write);
    domain::StyleInput input{"Sri Lanka", code, "Style " + code, "Knit", 2026, "PO-" + code, price_cents, cost_cents};
    domain::upsert_style(tx, client_id, input, "import");
    domain::save_colour(tx, domain::Actor{client_id, ""}, domain::require_origin("Sri Lanka"), code, "Black", 1);
    auto barcodes = domain::ensure_style_skus(tx, client_id, "Sri Lanka", code, {size});
    tx.commit();
    return barcodes.at(0);
}

// The registry import changing a style's price and cost, as a new price list would.
void reprice(TestCloud& cloud, const std::string& client_id, const std::string& code, long long price_cents,
             long long cost_cents) {
    store::Tx tx(cloud.db().connection(), store::TxMode::Write);
    domain::StyleInput input{"Sri Lanka", code, "Style " + code, "Knit", 2026, "PO-" + code, price_cents, cost_cents};
    domain::upsert_style(tx, client_id, input, "import");
    tx.commit();
}

class Dashboards : public ::testing::Test {
protected:
    void SetUp() override {
        w = make_world(cloud);
        tee = seed_style(cloud, w.buyer_a, "H26002", 2, 2400, 950);     // $24.00, cost $9.50
        shirt = seed_style(cloud, w.buyer_a, "H26003", 3, 3900, 1400);  // $39.00, cost $14.00
        other = seed_style(cloud, w.buyer_b, "B10001", 3, 1000, 400);
        store_a = location_of(w.buyer_a, "retail_store");
    }

    std::string location_of(const std::string& client_id, const std::string& type) {
        store::Tx tx(cloud.db().connection(), store::TxMode::Read);
        return tx.query_one("SELECT id FROM locations WHERE client_id = ?1 AND type = ?2", {client_id, type})
            ->text("id");
    }

    std::string session(const std::string& token) {
        Reply r = cloud.rpc(token, "quenor_scanner_start_session", {{"p_device_id", "mobile-test"}});
        EXPECT_EQ(200, r.status) << r.text;
        return r.body.value("session_id", "");
    }

    json event(const std::string& barcode, const std::string& operation, const std::string& ref, const json& location) {
        const int delta = operation.find("_sale") != std::string::npos ? -1 : 1;
        char id[40];
        std::snprintf(id, sizeof id, "d0000000-0000-4000-8000-%012d", ++events_sent);
        return {{"event_id", id},         {"barcode", barcode}, {"delta", delta},         {"physical_scans", 1},
                {"operation", operation}, {"reference", ref},   {"location_id", location}};
    }

    Reply scan(const std::string& token, const std::string& session_id, const json& e) {
        return cloud.rpc(
            token, "quenor_scanner_scan_batch",
            {{"p_session_id", session_id}, {"p_device_id", "mobile-test"}, {"p_events", json::array({e})}});
    }

    // The terminal's event: it asks for the figures of its day and its history in the answer.
    static json at_terminal(json e, const std::string& day_start) {
        e["terminal_day_start"] = day_start;
        return e;
    }

    // A dispatched shipment of buyer A holding one piece of each barcode; answers its reference.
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

    // Receives `count` pieces of a barcode at a location of buyer A.
    void receive(const std::string& reference, const std::string& barcode, int count, const std::string& location) {
        const std::string token = w.token(Role::InventoryManager);
        const std::string s = session(token);
        for (int i = 0; i < count; ++i) {
            Reply r = scan(token, s, event(barcode, "receive_shipment", reference, location));
            ASSERT_EQ(200, r.status) << r.text;
        }
    }

    // The fixture day: stock received at both locations of buyer A, then sales and returns.
    void sell_the_day() {
        const std::string reference = dispatched_shipment({tee, shirt});
        receive(reference, tee, 12, w.warehouse_a);
        receive(reference, shirt, 8, w.warehouse_a);
        receive(reference, tee, 6, store_a);
        receive(reference, shirt, 6, store_a);
        struct Sale {
            std::string operation, barcode, location, reference;
            int times;
        };
        const std::vector<Sale> day = {
            {"retail_sale", tee, w.warehouse_a, "", 5},   {"online_sale", tee, w.warehouse_a, "WEB-1", 3},
            {"retail_sale", shirt, store_a, "RCPT-9", 4}, {"online_sale", shirt, w.warehouse_a, "WEB-2", 2},
            {"retail_return", tee, store_a, "", 1},       {"online_return", shirt, w.warehouse_a, "WEB-2", 1},
            {"retail_sale", tee, store_a, "", 2},
        };
        const std::string till = w.token(Role::SalesErp);
        const std::string s = session(till);
        for (const auto& sale : day)
            for (int i = 0; i < sale.times; ++i) {
                Reply r = scan(till, s, event(sale.barcode, sale.operation, sale.reference, sale.location));
                ASSERT_EQ(200, r.status) << sale.operation << ": " << r.text;
            }
    }

    json figures(Role role, const json& args = json::object()) {
        json a = {{"p_start", nullptr}, {"p_end", nullptr}, {"p_location_id", nullptr}};
        for (auto it = args.begin(); it != args.end(); ++it) a[it.key()] = it.value();
        Reply r = cloud.rpc(w.token(role), "quenor_owner_financial_dashboard_v299", a);
        EXPECT_EQ(200, r.status) << r.text;
        return r.body;
    }

    static json money(long long revenue, long long profit, long long units, long long inventory) {
        return {{"revenue_cents", revenue},
                {"gross_profit_cents", profit},
                {"units_sold", units},
                {"inventory_cost_value_cents", inventory}};
    }

    static json money_of(const json& f) {
        return {{"revenue_cents", f["revenue_cents"]},
                {"gross_profit_cents", f["gross_profit_cents"]},
                {"units_sold", f["units_sold"]},
                {"inventory_cost_value_cents", f["inventory_cost_value_cents"]}};
    }

    TestCloud cloud;
    World w;
    std::string tee, shirt, other, store_a;
    int events_sent = 0;
};

// Tee: 10 sold, 1 returned at $24.00 (cost $9.50); shirt: 6 sold, 1 returned at $39.00 (cost
// $14.00). Left on hand: 9 tees and 9 shirts.
TEST_F(Dashboards, ADayOfSalesAndReturnsAddsUpExactlyAndAPriceChangeRewritesNothing) {
    sell_the_day();
    const json all = figures(Role::Owner);
    EXPECT_EQ(money_of(all), money(9 * 2400 + 5 * 3900, 9 * (2400 - 950) + 5 * (3900 - 1400), 14, 9 * 950 + 9 * 1400));
    EXPECT_EQ(all["revenue"], 411.0);
    EXPECT_EQ(all["gross_profit"], 255.5);
    EXPECT_EQ(all["inventory_cost_value"], 211.5);
    EXPECT_EQ(all["currency"], "CAD");

    // By location: the warehouse sold 8 tees and 1 shirt net, the store 1 tee and 4 shirts.
    EXPECT_EQ(money_of(figures(Role::Owner, {{"p_location_id", w.warehouse_a}})),
              money(8 * 2400 + 3900, 8 * 1450 + 2500, 9, 4 * 950 + 7 * 1400));
    EXPECT_EQ(money_of(figures(Role::Owner, {{"p_location_id", store_a}})),
              money(2400 + 4 * 3900, 1450 + 4 * 2500, 5, 5 * 950 + 2 * 1400));
    // By period: nothing was sold before the day or after it; stock is valued as it is now.
    EXPECT_EQ(money_of(figures(Role::Owner, {{"p_end", "2000-01-01T00:00:00Z"}})), money(0, 0, 0, 21150));
    EXPECT_EQ(money_of(figures(Role::Owner, {{"p_start", "2999-01-01T00:00:00.000Z"}})), money(0, 0, 0, 21150));

    // A new price list: what was sold keeps the price it was sold at; stock is valued at the new cost.
    reprice(cloud, w.buyer_a, "H26002", 3000, 950);
    reprice(cloud, w.buyer_a, "H26003", 4500, 1400);
    EXPECT_EQ(money_of(figures(Role::Owner)), money_of(all)) << "a price change rewrote the figures";
    reprice(cloud, w.buyer_a, "H26002", 3000, 1200);
    EXPECT_EQ(money_of(figures(Role::Owner)), money(41100, 25550, 14, 9 * 1200 + 9 * 1400));
    {
        store::Tx tx(cloud.db().connection(), store::TxMode::Read);
        EXPECT_EQ(
            tx.query_one("SELECT count(*) AS n FROM stock_movements WHERE operation IN ('retail_sale', 'online_sale',"
                         " 'retail_return', 'online_return') AND (unit_price_cents IS NULL OR unit_cost_cents IS NULL)")
                ->integer("n"),
            0)
            << "every sale and return carries its price and cost";
    }
}

// A return takes back the price and cost of the sale it reverses: the latest one of its SKU not
// yet taken back, at the return's location first, then anywhere; the price list in force only
// when no sale is left to reverse. So a sale and its return net to nothing, whatever the price
// list did in between.
TEST_F(Dashboards, AReturnIsValuedAtTheSaleItReverses) {
    const std::string reference = dispatched_shipment({tee});
    receive(reference, tee, 2, store_a);
    receive(reference, tee, 2, w.warehouse_a);
    const std::string till = w.token(Role::SalesErp);
    const std::string s = session(till);
    const auto scan_ok = [&](const std::string& operation, const std::string& location) {
        Reply r = scan(till, s, event(tee, operation, "", location));
        ASSERT_EQ(200, r.status) << operation << ": " << r.text;
    };
    scan_ok("retail_sale", store_a);  // at $24.00, cost $9.50
    reprice(cloud, w.buyer_a, "H26002", 3000, 1200);
    scan_ok("retail_sale", w.warehouse_a);  // at $30.00, cost $12.00
    reprice(cloud, w.buyer_a, "H26002", 3500, 1300);

    // Taken back at the store: the store's own sale, though the warehouse sold one later.
    scan_ok("retail_return", store_a);
    EXPECT_EQ(money_of(figures(Role::Owner, {{"p_location_id", store_a}})), money(0, 0, 0, 2 * 1300));
    EXPECT_EQ(money_of(figures(Role::Owner)), money(3000, 1800, 1, 3 * 1300));

    // A second one at the store: no sale left there, so the warehouse's.
    scan_ok("retail_return", store_a);
    EXPECT_EQ(money_of(figures(Role::Owner)), money(0, 0, 0, 4 * 1300)) << "two sales and their returns net to 0";
    EXPECT_EQ(money_of(figures(Role::Owner, {{"p_location_id", store_a}})), money(-3000, -1800, -1, 3 * 1300));

    // Nothing left to reverse: the price list in force.
    scan_ok("retail_return", w.warehouse_a);
    EXPECT_EQ(money_of(figures(Role::Owner)), money(-3500, -2200, -1, 5 * 1300));
}

// The owner sees every buyer; an owner tied to one buyer sees that buyer only; the dates are checked.
TEST_F(Dashboards, TheOwnerFiguresCoverEveryBuyerUnlessTheOwnerIsTiedToOne) {
    sell_the_day();
    // Buyer B: a garment taken back at its store (which makes its stock item), then sold again.
    cloud.add_account("sales-b@world.example", "sales_erp", {"BB"});
    const std::string till_b = cloud.sign_in("sales-b@world.example").access_token;
    const std::string s = session(till_b);
    ASSERT_EQ(200, scan(till_b, s, event(other, "retail_return", "", nullptr)).status);
    ASSERT_EQ(200, scan(till_b, s, event(other, "retail_return", "", nullptr)).status);
    ASSERT_EQ(200, scan(till_b, s, event(other, "retail_sale", "", nullptr)).status);
    // B: one returned net at $10.00 (cost $4.00), one piece left.
    EXPECT_EQ(money_of(figures(Role::Owner)), money(41100 - 1000, 25550 - 600, 13, 21150 + 400));
    cloud.add_account("owner-a@world.example", "owner", {"BA"});
    Reply tied = cloud.rpc(cloud.sign_in("owner-a@world.example").access_token, "quenor_owner_financial_dashboard_v299",
                           {{"p_start", nullptr}, {"p_end", nullptr}, {"p_location_id", nullptr}});
    ASSERT_EQ(200, tied.status) << tied.text;
    EXPECT_EQ(money_of(tied.body), money(41100, 25550, 14, 21150));

    // Not a moment, or not one on the calendar: refused by name, on the owner's and the stock desks' figures.
    for (const char* bad : {"yesterday", "2026-09-18", "2026-09-18T04:00:00+02:00", "2026-09-18T04:00:00.Z",
                            "2026-13-45T04:00:00Z", "2026-02-29T04:00:00.000Z", "2026-09-31T04:00:00Z",
                            "2026-09-18T24:00:00Z", "2026-09-18T04:60:00Z"}) {
        Reply r = cloud.rpc(w.token(Role::Owner), "quenor_owner_financial_dashboard_v299", {{"p_start", bad}});
        EXPECT_EQ(400, r.status) << bad;
        EXPECT_EQ(r.body.value("message", ""),
                  "The value for p_start must be a UTC date and time such as 2026-09-18T04:00:00.000Z.")
            << bad;
        Reply d = cloud.rpc(w.token(Role::InventoryManager), "quenor_inventory_dashboard_v299",
                            {{"p_client_id", nullptr}, {"p_day_start", bad}, {"p_location_id", nullptr}});
        EXPECT_EQ(400, d.status) << bad;
        EXPECT_EQ(d.body.value("message", ""),
                  "The value for p_day_start must be a UTC date and time such as 2026-09-18T04:00:00.000Z.")
            << bad;
    }
    Reply leap = cloud.rpc(w.token(Role::Owner), "quenor_owner_financial_dashboard_v299",
                           {{"p_start", "2028-02-29T04:00:00Z"}});
    EXPECT_EQ(200, leap.status) << "a leap day is a day";
}

// Days run from one day start to the next, so the page draws its own local days; the days add
// up to the figures of the same period.
TEST_F(Dashboards, TheDailySeriesSplitsSalesAtTheDayStartsTheOwnerSends) {
    sell_the_day();
    {
        // Move the tee sales to the evening before the second local day and the shirt sales to its
        // first instant (as the ledger moves a movement's time, with the sales it counted).
        store::Tx tx(cloud.db().connection(), store::TxMode::Write);
        const auto move = [&](const std::string& where, const std::vector<store::Value>& params, const std::string& at) {
            for (const auto& m : tx.query("SELECT event_id FROM stock_movements WHERE " + where, params))
                domain::move_movement_time(tx, m.text("event_id"), at);
        };
        move("barcode = ?1", {tee}, "2026-09-17T15:00:00.000Z");
        move("barcode = ?1 AND location_id = ?2", {shirt, store_a}, "2026-09-18T03:59:59.999Z");
        move("barcode = ?1 AND location_id = ?2", {shirt, w.warehouse_a}, "2026-09-18T04:00:00.000Z");
        tx.commit();
    }
    const json starts = {"2026-09-16T04:00:00Z", "2026-09-17T04:00:00Z", "2026-09-18T04:00:00.000Z",
                         "2026-09-19T04:00:00Z"};
    Reply r = cloud.rpc(w.token(Role::Owner), "quenor_owner_daily_sales_v430", {{"p_day_starts", starts}});
    ASSERT_EQ(200, r.status) << r.text;
    EXPECT_EQ(r.body["currency"], "CAD");
    const json& days = r.body["days"];
    ASSERT_EQ(days.size(), 3u);
    struct Day {
        std::string start;
        long long units, revenue;
    };
    const std::vector<Day> want = {{"2026-09-16T04:00:00.000Z", 0, 0},
                                   {"2026-09-17T04:00:00.000Z", 9 + 4, 9 * 2400 + 4 * 3900},
                                   {"2026-09-18T04:00:00.000Z", 1, 3900}};
    long long units = 0, revenue = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(days[i]["day_start"], want[i].start);
        EXPECT_EQ(days[i]["units_sold"], want[i].units) << want[i].start;
        EXPECT_EQ(days[i]["revenue_cents"], want[i].revenue) << want[i].start;
        units += days[i]["units_sold"].get<long long>();
        revenue += days[i]["revenue_cents"].get<long long>();
    }
    const json period = figures(Role::Owner, {{"p_start", starts.front()}, {"p_end", starts.back()}});
    EXPECT_EQ(units, period["units_sold"]);
    EXPECT_EQ(revenue, period["revenue_cents"]);

    json too_many = json::array();
    for (int i = 0; i < 94; ++i) too_many.push_back("2026-09-" + std::string(i < 10 ? "0" : "") + "01T00:00:00Z");
    const std::string refusal = "Send between 2 and 93 day starts, each later than the one before.";
    for (const json& bad :
         {json::array({"2026-09-16T04:00:00Z"}), json::array({"2026-09-17T04:00:00Z", "2026-09-16T04:00:00Z"}),
          json::array({"2026-09-16T04:00:00Z", "2026-09-16T04:00:00.000Z"}), json::array({"2026-09-16T04:00:00Z", 7}),
          too_many}) {
        Reply b = cloud.rpc(w.token(Role::Owner), "quenor_owner_daily_sales_v430", {{"p_day_starts", bad}});
        EXPECT_EQ(400, b.status) << bad.dump();
        EXPECT_EQ(b.body.value("message", ""), refusal) << bad.dump();
    }
}

TEST_F(Dashboards, TheBuyerSeesItsApprovedSkusWithCurrentAndIncomingStockAndNothingElse) {
    const std::string unsent = seed_style(cloud, w.buyer_a, "H26009", 4, 2000, 800);
    {
        // A garment only on the open draft is not approved yet.
        Reply r = cloud.rpc(
            w.token(Role::ShipmentFacility), "quenor_shipment_draft_add_v314",
            {{"p_shipment_id", nullptr}, {"p_origin_country", "Sri Lanka"}, {"p_barcode", unsent}, {"p_qty", 1}});
        ASSERT_EQ(200, r.status) << r.text;
    }
    sell_the_day();  // the shipment of the day also carries the draft's piece, now dispatched
    const std::string incoming_ref = dispatched_shipment({tee, tee, tee});
    // Buyer B's garment has stock of its own.
    cloud.add_account("sales-b@world.example", "sales_erp", {"BB"});
    const std::string till_b = cloud.sign_in("sales-b@world.example").access_token;
    ASSERT_EQ(200, scan(till_b, session(till_b), event(other, "retail_return", "", nullptr)).status);

    auto overview = [&](Role role, const json& search) {
        Reply r = cloud.rpc(w.token(role), "quenor_buyer_inventory_overview_v316",
                            {{"p_search", search}, {"p_limit", 100}, {"p_offset", 0}});
        EXPECT_EQ(200, r.status) << r.text;
        return r.body;
    };
    const json mine = overview(Role::Buyer, nullptr);
    EXPECT_EQ(mine["summary"], (json{{"sku_count", 3}, {"current_stock", 18}, {"incoming", 1 + 3}}));
    ASSERT_EQ(mine["rows"].size(), 3u);
    EXPECT_EQ(mine["rows"][0], (json{{"style_code", "H26002"},
                                     {"colour", "Black"},
                                     {"size", "S"},
                                     {"barcode", tee},
                                     {"stock_status", "in"},
                                     {"current_stock", 9},
                                     {"incoming", 3},
                                     {"available", 9},
                                     {"origin_country", "Sri Lanka"}}));
    EXPECT_EQ(mine["rows"][1]["barcode"], shirt);
    EXPECT_EQ(mine["rows"][2]["barcode"], unsent);
    EXPECT_EQ(mine["rows"][2]["stock_status"], "incoming") << "one piece of the day's shipment was never received";
    EXPECT_EQ(mine.dump().find(other), std::string::npos) << "buyer B's garment shows to buyer A";

    struct Search {
        json text;
        std::size_t rows;
    };
    for (const Search& s :
         std::vector<Search>{{"h26-003", 1}, {"black", 3}, {"  ", 3}, {tee, 1}, {"B10001", 0}, {"%", 0}})
        EXPECT_EQ(overview(Role::Buyer, s.text)["rows"].size(), s.rows) << s.text.dump();
    EXPECT_EQ(overview(Role::Buyer, "M")["summary"]["sku_count"], 3) << "the summary ignores the search";

    // The owner reads every buyer; B's garment is "in" with its one returned piece.
    const json all = overview(Role::Owner, nullptr);
    EXPECT_EQ(all["summary"]["sku_count"], 4);
    EXPECT_NE(all.dump().find(other), std::string::npos);
    // Closing the incoming shipment leaves nothing on its way.
    {
        store::Tx tx(cloud.db().connection(), store::TxMode::Write);
        tx.exec("UPDATE shipments SET status = 'closed' WHERE status <> 'building'");
        tx.commit();
    }
    const json closed = overview(Role::Buyer, nullptr);
    EXPECT_EQ(closed["summary"]["incoming"], 0);
    EXPECT_EQ(closed["rows"][2]["stock_status"], "out");
    (void)incoming_ref;
}

// A sale answers, besides its movement, the terminal's figures and history exactly as the
// terminal's own dashboard and activity calls answer them right after it.
TEST_F(Dashboards, ASaleAnswersTheTerminalsFiguresAndHistory) {
    const std::string reference = dispatched_shipment({tee});
    receive(reference, tee, 3, store_a);
    receive(reference, tee, 3, w.warehouse_a);
    const std::string till = w.token(Role::SalesErp);
    const std::string s = session(till);
    const std::string day_start = "2000-01-01T00:00:00.000Z";
    // At a chosen store, and with no location chosen (the buyer's default warehouse, figures of every location).
    for (const json& location : {json(store_a), json(nullptr)}) {
        Reply sale = scan(till, s, at_terminal(event(tee, "online_sale", "WEB-7", location), day_start));
        ASSERT_EQ(200, sale.status) << sale.text;
        const json& terminal = sale.body[0]["terminal"];
        Reply dashboard =
            cloud.rpc(till, "quenor_inventory_dashboard_v299",
                      {{"p_client_id", nullptr}, {"p_day_start", day_start}, {"p_location_id", location}});
        Reply activity = cloud.rpc(till, "quenor_inventory_activity_page_v299",
                                   {{"p_search", ""},
                                    {"p_operation", ""},
                                    {"p_limit", 80},
                                    {"p_offset", 0},
                                    {"p_client_id", nullptr},
                                    {"p_location_id", location}});
        EXPECT_EQ(terminal["dashboard"], dashboard.body) << location.dump();
        EXPECT_EQ(terminal["activity"], activity.body["rows"]) << location.dump();
        EXPECT_EQ(terminal["activity"][0]["event_id"], sale.body[0]["event_id"]);
        EXPECT_EQ(terminal["dashboard"]["online_sold"], location.is_null() ? 2 : 1);

        Reply plain = scan(till, s, event(tee, "retail_return", "", location));
        ASSERT_EQ(200, plain.status) << plain.text;
        EXPECT_FALSE(plain.body[0].contains("terminal")) << "only when asked for";
    }
}

// Sales refusals: each a sentence, nothing moved.
TEST_F(Dashboards, SalesAndReturnsTheTerminalCannotMakeAreRefusedAndMoveNothing) {
    const std::string reference = dispatched_shipment({tee});
    receive(reference, tee, 1, w.warehouse_a);
    const std::string till = w.token(Role::SalesErp);
    const std::string s = session(till);
    ASSERT_EQ(200, scan(till, s, event(tee, "retail_sale", "", nullptr)).status);
    struct Case {
        std::string what;
        json event;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a sale below 0", event(tee, "retail_sale", "", nullptr),
         "No stock on hand for " + tee + " at Alpha Warehouse."},
        {"an online sale of blanks", event(tee, "online_sale", "   ", nullptr),
         "An online order or fulfilment reference is required."},
        {"an online return without reference", event(tee, "online_return", "", nullptr),
         "An online order or fulfilment reference is required."},
        {"a return of an unknown barcode", event("4006381333931", "retail_return", "", nullptr),
         "Barcode 4006381333931 is not a registered SKU for this Buyer."},
        {"a return of another buyer's garment", event(other, "online_return", "WEB-1", nullptr),
         "Barcode " + other + " is not a registered SKU for this Buyer."},
        {"a sale at another buyer's store", event(tee, "retail_sale", "", location_of(w.buyer_b, "retail_store")),
         "This location is not a stock location of this Buyer."},
    };
    auto movements = [&] {
        store::Tx tx(cloud.db().connection(), store::TxMode::Read);
        return tx.query_one("SELECT count(*) AS n FROM stock_movements")->integer("n");
    };
    const auto before = movements();
    for (const auto& c : cases) {
        Reply r = scan(till, s, at_terminal(c.event, "2000-01-01T00:00:00.000Z"));
        EXPECT_EQ(400, r.status) << c.what << ": " << r.text;
        EXPECT_EQ(r.body.value("message", ""), c.message) << c.what;
    }
    EXPECT_EQ(movements(), before);
    // A return of the buyer's own garment at a store that never stocked it makes its stock item.
    Reply back = scan(till, s, event(tee, "retail_return", "", store_a));
    ASSERT_EQ(200, back.status) << back.text;
    EXPECT_EQ(back.body[0]["quantity_after"], 1);
    EXPECT_EQ(back.body[0]["location"], "Alpha Store");
}

}  // namespace
}  // namespace quenor::testing
