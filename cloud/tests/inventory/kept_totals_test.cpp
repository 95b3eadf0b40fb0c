// Totals kept where they are read stay equal to the sums of their rows: after a random mix of
// draft adds, quantity changes, confirmations, receive scans, sales, returns, corrections,
// deletions, closes and fabric actions (through the service, on either engine), every shipment's
// stored totals, every location's stock level and value, every day's and quarter hour's sales,
// the fabric counters and the approved SKUs equal what the rows add up to now; and the owner's
// figures over periods that start and end between quarter hours equal the movements' own sums.
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "domain/catalogue/colour_slots.hpp"
#include "domain/catalogue/style_registry.hpp"
#include "domain/identity/origins.hpp"
#include "domain/inventory/stock_ledger.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {
namespace {

using domain::Role;

using Rows = std::map<std::string, std::vector<std::int64_t>>;

// Rows keyed by their text columns (all but the last `numbers`), whole numbers after; zero rows
// dropped (a kept total that went back to 0 is the same as none). Every column needs a name of
// its own (PostgreSQL names two unaliased sums both "sum").
Rows rows_of(store::Tx& tx, const std::string& sql, std::size_t numbers) {
    // Each row becomes a key of its text columns and a vector of its last `numbers` integer
    // columns. For example, the row ("s1", 5, 3, 2, 0, 2) with numbers = 5 gives key "s1|" and
    // values {5, 3, 2, 0, 2}.
    Rows out;
    for (const auto& r : tx.query(sql)) {
        std::string key;
        const auto& columns = r.column_names();
        // If the set of names is smaller than the column list, two columns share a name, and
        // reading columns by name could not tell them apart.
        EXPECT_EQ(std::set<std::string>(columns.begin(), columns.end()).size(), columns.size())
            << "a name twice: " << sql;
        // Every text column is followed by "|", so ("ab", "c") and ("a", "bc") give different
        // keys.
        for (std::size_t i = 0; i + numbers < columns.size(); ++i) key += r.text(columns[i]) + "|";
        std::vector<std::int64_t> values;
        bool zero = true;
        // The zero flag stays true only while every numeric column read so far is 0.
        for (std::size_t i = columns.size() - numbers; i < columns.size(); ++i) {
            values.push_back(r.integer(columns[i]));
            zero = zero && values.back() == 0;
        }
        // An all-zero row is left out, so a kept total sitting at 0 and a group the summing query
        // never produces compare equal.
        if (!zero) out[key] = values;
    }
    return out;
}

// SetUp seeds styles and finds two locations. The helpers then send calls as a role, open scanner
// sessions and send single scan events.
class KeptTotals : public ::testing::Test {
protected:
    void SetUp() override {
        w = make_world(cloud);
        // Each style is written in its own write transaction, committed before the next. Only
        // colour slot 1 is saved, and every barcode ensure_style_skus returns for the size list
        // {2, 3, 4} is added to skus.
        for (const auto& [code, price, cost] : {std::tuple{"H26002", 2400, 950}, {"H26003", 3900, 1400}}) {
            store::Tx tx(cloud.db().connection(), store::TxMode::Write);
            domain::StyleInput input{"Sri Lanka", code, std::string("Style ") + code, "Knit", 2026, "PO", price, cost};
            domain::upsert_style(tx, w.buyer_a, input, "import");
            domain::save_colour(tx, domain::Actor{w.buyer_a, ""}, domain::require_origin("Sri Lanka"), code,
                                "Navy Blue", 1);
            for (const auto& b : domain::ensure_style_skus(tx, w.buyer_a, "Sri Lanka", code, {2, 3, 4}))
                skus.push_back(b);
            tx.commit();
        }
        // The world must hold a retail_store location for buyer A, because the query_one result is
        // dereferenced without a check.
        store::Tx tx(cloud.db().connection(), store::TxMode::Read);
        locations = {
            w.warehouse_a,
            tx.query_one("SELECT id FROM locations WHERE client_id = ?1 AND type = 'retail_store'", {w.buyer_a})
                ->text("id")};
    }

    Reply rpc(Role role, const std::string& name, const json& args) { return cloud.rpc(w.token(role), name, args); }

    // Answers with an empty id when the reply carries no session_id; the status check reports the
    // failure.
    std::string session(Role role) {
        Reply r = rpc(role, "quenor_scanner_start_session", {{"p_device_id", "mix"}});
        EXPECT_EQ(200, r.status) << r.text;
        return r.body.value("session_id", "");
    }

    Reply scan(Role role, const std::string& session_id, const std::string& barcode, const std::string& operation,
               const std::string& reference, const std::string& location) {
        // A fresh uuid per event makes each scan distinct. Delta is -1 for any operation
        // containing "_sale" and +1 for receives and returns.
        const json e = {
            {"event_id", crypto::uuid_v4()}, {"barcode", barcode},
            {"operation", operation},        {"delta", operation.find("_sale") != std::string::npos ? -1 : 1},
            {"reference", reference},        {"location_id", location}};
        return rpc(role, "quenor_scanner_scan_batch",
                   {{"p_session_id", session_id}, {"p_device_id", "mix"}, {"p_events", json::array({e})}});
    }

    TestCloud cloud;
    World w;
    std::vector<std::string> skus, locations;
};

TEST_F(KeptTotals, EveryKeptTotalEqualsTheSumOfItsRowsAfterARandomMix) {
    // The fixed seed gives the same mix, and the same failures, on every run.
    std::mt19937 random(20260917);
    // This returns a value in 0..n-1 by modulo, so n must not be 0. SetUp fills skus and
    // locations, and the other lists are checked before each pick.
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // Receives go through the inventory desk session and sales and returns through the sales till
    // session.
    const std::string desk = session(Role::InventoryManager), till = session(Role::SalesErp);
    std::string draft;
    std::vector<std::pair<std::string, std::string>> on_way;  // shipment id, reference
    std::vector<std::string> rolls;
    int refused = 0;
    // 260 random steps follow. A `continue` skips the step without sending anything or checking a
    // status.
    for (int step = 0; step < 260; ++step) {
        const std::string sku = skus[pick(skus.size())], location = locations[pick(locations.size())];
        Reply r;
        // Out of 12 draws: 2 add to a draft, 1 sets a quantity, 1 dispatches, 3 receive, 1 may
        // close, 2 sell or return, 1 edits stock, and 11 falls to the fabric actions.
        switch (pick(12)) {
            case 0:
            case 1:
                r = rpc(Role::ShipmentFacility, "quenor_shipment_draft_add_v314",
                        {{"p_shipment_id", nullptr},
                         {"p_origin_country", "Sri Lanka"},
                         {"p_barcode", sku},
                         {"p_qty", 1 + static_cast<int>(pick(3))}});
                // If the answer lacks shipment_id, for example on a refusal, the current draft id
                // is kept.
                draft = r.body.value("shipment_id", draft);
                break;
            case 2:
                if (draft.empty()) continue;
                r = rpc(Role::ShipmentFacility, "quenor_shipment_draft_set_qty_v321",
                        {{"p_shipment_id", draft}, {"p_barcode", sku}, {"p_qty", static_cast<int>(pick(4))}});
                break;
            case 3:
                if (draft.empty()) continue;
                r = rpc(Role::ShipmentFacility, "quenor_shipment_dispatch_v314", {{"p_shipment_id", draft}});
                // A dispatched draft moves to on_way with its reference, and draft is cleared so
                // the next add starts a new shipment.
                if (r.status == 200) on_way.push_back({draft, r.body.value("reference", "")}), draft.clear();
                break;
            case 4:
            case 5:
            case 6:
                if (on_way.empty()) continue;
                // The barcode is picked from all SKUs, so it may be absent from that shipment and
                // arrive as an extra.
                r = scan(Role::InventoryManager, desk, sku, "receive_shipment", on_way[pick(on_way.size())].second,
                         location);
                break;
            case 7:
                // Closes happen on only a third of these draws, which keeps shipments open for
                // receiving.
                if (on_way.empty() || pick(3) != 0) continue;
                {
                    const std::size_t i = pick(on_way.size());
                    r = rpc(Role::InventoryManager, "quenor_shipment_close_v314", {{"p_shipment_id", on_way[i].first}});
                    // The shipment leaves on_way whatever the answer, so later receive scans never
                    // target it.
                    on_way.erase(on_way.begin() + static_cast<long>(i));
                }
                break;
            case 8:
            case 9: {
                // retail_sale is listed twice, so sales are three in five draws and returns two.
                static const char* kOps[] = {"retail_sale", "online_sale", "retail_sale", "retail_return",
                                             "online_return"};
                const std::string op = kOps[pick(5)];
                // The rfind test checks for an "online" prefix. Online operations carry a per-step
                // "WEB-" reference, and retail ones an empty one.
                r = scan(Role::SalesErp, till, sku, op, op.rfind("online", 0) == 0 ? "WEB-" + std::to_string(step) : "",
                         location);
                break;
            }
            case 10: {
                Reply page = rpc(Role::InventoryManager, "quenor_scanner_stock_page_v299",
                                 {{"p_search", ""}, {"p_limit", 200}, {"p_offset", 0}});
                if (page.body["rows"].empty()) continue;
                const json item = page.body["rows"][pick(page.body["rows"].size())];
                // One draw in four deletes the item; the others set it to a count from 0 to 5.
                r = pick(4) == 0 ? rpc(Role::InventoryManager, "quenor_inventory_delete_item_v299",
                                       {{"p_item_id", item["id"]}, {"p_reason", "written off"}})
                                 : rpc(Role::InventoryManager, "quenor_inventory_adjust_item_v299",
                                       {{"p_item_id", item["id"]},
                                        {"p_new_qty", static_cast<int>(pick(6))},
                                        {"p_reason", "counted again"}});
                break;
            }
            default:
                // A lot is created when no rolls exist yet, or on one draw in three. Its roll
                // barcodes feed the later roll actions.
                if (rolls.empty() || pick(3) == 0) {
                    r = rpc(Role::Fabric, "quenor_fabric_create_lot_v353",
                            {{"p_fabric_name", "Poplin " + std::to_string(step)},
                             {"p_origin_country", "Sri Lanka"},
                             {"p_roll_quantities", {20, 12.5}},
                             {"p_stock_unit", pick(2) ? "m" : "yd"}});
                    for (const auto& roll : r.body["rolls"]) rolls.push_back(roll["barcode"]);
                } else {
                    const std::string roll = rolls[pick(rolls.size())];
                    switch (pick(4)) {
                        case 0:
                            r = rpc(Role::Fabric, "quenor_fabric_use_v353", {{"p_barcode", roll}, {"p_qty", 4.25}});
                            break;
                        case 1:
                            r = rpc(Role::Fabric, "quenor_fabric_assign_style_v353",
                                    {{"p_barcode", roll}, {"p_style_code", pick(2) ? json("H26-002") : json(nullptr)}});
                            break;
                        case 2:
                            r = rpc(Role::Fabric, "quenor_fabric_set_status_v353",
                                    {{"p_barcode", roll}, {"p_status", pick(2) ? "reserved" : "in_stock"}});
                            break;
                        default:
                            r = rpc(Role::Fabric, "quenor_fabric_adjust_v353",
                                    {{"p_barcode", roll},
                                     {"p_new_remaining", static_cast<int>(pick(25))},
                                     {"p_reason", "measured"}});
                    }
                }
        }
        // Any other status, such as a 5xx, ends the test at this step.
        ASSERT_TRUE(r.status == 200 || r.status == 400) << r.text;  // refusals (no stock, closed...) change nothing
        refused += r.status == 400;
    }
    // Fewer than 200 refusals out of 260 steps are allowed; steps skipped by `continue` are not
    // counted.
    EXPECT_LT(refused, 200) << "the mix should mostly change things";

    // The sales and returns spread over the last three days, as a story told afterwards is.
    const std::int64_t now = now_epoch() * 1000;
    {
        // Sale and return movements are moved to random times up to three days back. For example,
        // 100,000,000 ms puts a movement about 27.8 hours earlier, so the sums span several days
        // and quarter hours.
        store::Tx tx(cloud.db().connection(), store::TxMode::Write);
        for (const auto& m : tx.query("SELECT event_id FROM stock_movements WHERE operation IN ('retail_sale',"
                                      " 'online_sale', 'retail_return', 'online_return')"))
            domain::move_movement_time(tx, m.text("event_id"),
                                       iso_from_epoch_ms(now - static_cast<std::int64_t>(random() % (3 * 86'400'000))));
        tx.commit();
    }

    store::Tx tx(cloud.db().connection(), store::TxMode::Read);
    // Both queries go through rows_of with the same number of trailing numbers. The summed side
    // must be non-empty, so a comparison of two empty sets cannot pass.
    const auto expect_same = [&](const char* what, const std::string& kept, const std::string& summed, std::size_t n) {
        const Rows a = rows_of(tx, kept, n), b = rows_of(tx, summed, n);
        EXPECT_FALSE(b.empty()) << what << " has nothing to compare";
        EXPECT_EQ(a, b) << what;
    };
    // Missing adds each line's shortfall and over adds its excess. Expected 3 with received 1 adds
    // 2 to missing, and expected 1 with received 4 adds 3 to over. Only lines with a nonzero
    // expected or received count.
    expect_same(
        "shipment totals",
        "SELECT id, total_expected, total_received, total_missing, total_over, total_lines FROM shipments",
        "SELECT s.id, coalesce(sum(l.expected), 0) AS expected_sum, coalesce(sum(l.received), 0) AS received_sum,"
        " coalesce(sum(CASE WHEN l.expected > l.received THEN l.expected - l.received ELSE 0 END), 0) AS missing_sum,"
        " coalesce(sum(CASE WHEN l.received > l.expected THEN l.received - l.expected ELSE 0 END), 0) AS over_sum,"
        " count(CASE WHEN l.expected > 0 OR l.received > 0 THEN 1 END) AS lines_count"
        " FROM shipments s LEFT JOIN shipment_lines l ON l.shipment_id = s.id GROUP BY s.id",
        5);
    // Value uses the SKU's unit cost, then the style's, then 0. Deleted items are left out of both
    // on_hand and value.
    expect_same("stock levels", "SELECT client_id, location_id, on_hand, cost_value_cents FROM stock_levels",
                "SELECT i.client_id, i.location_id, sum(i.current_qty) AS on_hand_sum,"
                " sum(i.current_qty * coalesce(k.unit_cost_cents, st.unit_cost_cents, 0)) AS cost_value_sum"
                " FROM stock_items i JOIN skus k ON k.barcode = i.barcode JOIN styles st ON st.id = k.style_id"
                " WHERE i.deleted_at IS NULL GROUP BY i.client_id, i.location_id",
                2);
    // On hand per client and location must also equal the net quantity_change of all movements
    // there.
    expect_same("stock levels against the ledger", "SELECT client_id, location_id, on_hand FROM stock_levels",
                "SELECT client_id, location_id, sum(quantity_change) AS on_hand_sum FROM stock_movements GROUP BY "
                "client_id, location_id",
                1);
    // Units are the negated change: a sale of -1 counts as +1 and a return of +1 as -1. Revenue
    // and cost multiply by the movement's price or cost, with a missing one counted as 0.
    const std::string sold =
        " sum(-quantity_change) AS units_sum, sum(-quantity_change * coalesce(unit_price_cents, 0)) AS revenue_sum,"
        " sum(-quantity_change * coalesce(unit_cost_cents, 0)) AS cost_sum FROM stock_movements"
        " WHERE operation IN ('retail_sale', 'online_sale', 'retail_return', 'online_return')";
    // The day is the first ten characters of scanned_at, the date part of the ISO time.
    expect_same("sales per day", "SELECT client_id, location_id, day, units, revenue_cents, cost_cents FROM sales_days",
                "SELECT client_id, location_id, substr(scanned_at, 1, 10) AS day_of," + sold +
                    " GROUP BY client_id, location_id, substr(scanned_at, 1, 10)",
                3);
    // The quarter keeps the first 14 characters, which run up to the hour and its colon, then
    // floors the two-digit minute. For example, minute "37" gives "30"; fixed-width text compares
    // like numbers.
    expect_same("sales per quarter hour",
                "SELECT client_id, location_id, quarter, units, revenue_cents, cost_cents FROM sales_quarters",
                "SELECT client_id, location_id, quarter, sum(units) AS units_sum, sum(revenue) AS revenue_sum,"
                " sum(cost) AS cost_sum FROM (SELECT client_id,"
                " location_id, substr(scanned_at, 1, 14) || CASE WHEN substr(scanned_at, 15, 2) < '15' THEN '00'"
                " WHEN substr(scanned_at, 15, 2) < '30' THEN '15' WHEN substr(scanned_at, 15, 2) < '45' THEN '30'"
                " ELSE '45' END AS quarter, -quantity_change AS units,"
                " -quantity_change * coalesce(unit_price_cents, 0) AS revenue,"
                " -quantity_change * coalesce(unit_cost_cents, 0) AS cost FROM stock_movements"
                " WHERE operation IN ('retail_sale', 'online_sale', 'retail_return', 'online_return')) q"
                " GROUP BY client_id, location_id, quarter",
                3);
    // Fabric rolls are grouped by status, whether a style is assigned, and the lot's unit, with
    // roll counts and summed remaining_micro.
    expect_same("fabric counters", "SELECT status, assigned, unit, rolls, remaining_micro FROM fabric_counts",
                "SELECT r.status, CASE WHEN r.assigned_style IS NULL THEN 0 ELSE 1 END AS is_assigned, t.unit, "
                "count(*) AS rolls_count,"
                " sum(r.remaining_micro) AS remaining_sum FROM fabric_rolls r JOIN fabric_lots t ON t.id = r.lot_id"
                " GROUP BY r.status, CASE WHEN r.assigned_style IS NULL THEN 0 ELSE 1 END, t.unit",
                2);
    // A production SKU counts as approved when it has a non-deleted stock item, or a line on a
    // shipment whose status is not 'building'.
    expect_same("approved SKUs", "SELECT barcode, approved FROM skus WHERE kind = 'production'",
                "SELECT k.barcode, CASE WHEN EXISTS (SELECT 1 FROM stock_items i WHERE i.barcode = k.barcode"
                " AND i.deleted_at IS NULL) OR EXISTS (SELECT 1 FROM shipment_lines l JOIN shipments s"
                " ON s.id = l.shipment_id WHERE l.barcode = k.barcode AND s.status <> 'building') THEN 1 ELSE 0 END AS "
                "approved_now"
                " FROM skus k WHERE k.kind = 'production'",
                1);
    expect_same("approved SKUs per buyer", "SELECT client_id, approved_skus FROM buyer_sku_counts",
                "SELECT client_id, count(*) AS approved_count FROM skus WHERE kind = 'production' AND approved = 1 "
                "GROUP BY client_id",
                1);
    // A rank of 0 is dropped by rows_of on both sides, so only S, M and L items are compared.
    expect_same("stock items in the pages' order", "SELECT i.id, i.size_rank FROM stock_items i",
                "SELECT i.id, CASE k.size WHEN 'S' THEN 3 WHEN 'M' THEN 4 WHEN 'L' THEN 5 ELSE 0 END AS rank_now"
                " FROM stock_items i JOIN skus k ON k.barcode = i.barcode",
                1);
    tx.commit();

    // The owner's figures over periods cut between quarter hours and days add up as the
    // movements do.
    for (std::int64_t minutes_back : {7, 16, 95, 60 * 24 + 13, 60 * 24 * 3, 60 * 24 * 4}) {
        // 1234 ms keeps the start off a minute boundary. The end lies minutes_back/2 + 1 minutes
        // and 4321 ms later. For 16 minutes back, the period starts 16 minutes minus 1.234 s ago
        // and lasts 9 minutes 4.321 s.
        const std::int64_t start = now - minutes_back * 60'000 + 1234;
        const std::string from = iso_from_epoch_ms(start),
                          to = iso_from_epoch_ms(start + (minutes_back / 2 + 1) * 60'000 + 4321);
        Reply r = rpc(Role::Owner, "quenor_owner_financial_dashboard_v299", {{"p_start", from}, {"p_end", to}});
        ASSERT_EQ(200, r.status) << r.text;
        store::Tx check(cloud.db().connection(), store::TxMode::Read);
        // The period includes its start and excludes its end, compared as ISO text.
        const auto direct = check.query_one(
            "SELECT coalesce(sum(-quantity_change), 0) AS units,"
            " coalesce(sum(-quantity_change * coalesce(unit_price_cents, 0)), 0) AS revenue FROM stock_movements"
            " WHERE operation IN ('retail_sale', 'online_sale', 'retail_return', 'online_return')"
            " AND scanned_at >= ?1 AND scanned_at < ?2",
            {from, to});
        EXPECT_EQ(r.body["units_sold"], direct->integer("units")) << from << " " << to;
        EXPECT_EQ(r.body["revenue_cents"], direct->integer("revenue")) << from << " " << to;
    }
}

}  // namespace
}  // namespace quenor::testing
