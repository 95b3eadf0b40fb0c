// Contract tests of the shipment workspace functions: the real server on a temporary database,
// called over HTTP as the client calls it.
#include "domain/shipments/shipments.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "core/text.hpp"
#include "domain/catalogue/colour_slots.hpp"
#include "domain/catalogue/ean13.hpp"
#include "domain/catalogue/style_registry.hpp"
#include "domain/catalogue/values.hpp"
#include "domain/shipments/shipment_totals.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {
namespace {

using domain::Role;

// A registered style with colour slots and production SKUs, made in-process as the import and
// the manual entry page would.
struct SeededStyle {
    // For H26002, seeded with slot 1 Black and slot 7 Navy over sizes {2, 3}, index 0 is Black S,
    // 1 Black M, 2 Navy S and 3 Navy M, which is how the tests below read them (navy_m is index 3,
    // and S comes before M in a draft).
    std::vector<std::string> barcodes;  // slot-major, then the sizes in the order given
};

// Writes the style, its colours and its SKUs in one write transaction and commits only at the end.
// Empty slots or sizes give a style with no colours or no SKUs; the search and manual-entry tests
// rely on that. The year is always 2026, which the search test reads back.
SeededStyle seed_style(TestCloud& cloud, const std::string& client_id, const std::string& origin,
                       const std::string& code, const std::vector<std::pair<int, std::string>>& slots,
                       const std::vector<int>& sizes, const std::string& name = "", const std::string& po = "") {
    store::Tx tx(cloud.db().connection(), store::TxMode::Write);
    domain::StyleInput input;
    input.origin_country = origin;
    input.style_code = code;
    input.style_name = name;
    input.po_number = po;
    input.year = 2026;
    domain::upsert_style(tx, client_id, input, "import");
    // The Origin record is looked up once by name and handed to every save_colour call for this
    // style.
    const domain::Origin& o = domain::require_origin(origin);
    for (const auto& [slot, colour] : slots) domain::save_colour(tx, domain::Actor{client_id, ""}, o, code, colour, slot);
    // The answer's barcodes come straight from ensure_style_skus. With no sizes it makes no SKU:
    // the manual-entry test counts H26002's four codes plus the one manual entry creates, five in
    // all.
    SeededStyle s{domain::ensure_style_skus(tx, client_id, origin, code, sizes)};
    tx.commit();
    return s;
}

// Error bodies carry the PostgREST shape; the client shows `message`.
void expect_refusal(const Reply& r, int status, const std::string& message, const std::string& context = "") {
    EXPECT_EQ(status, r.status) << context << " " << r.text;
    EXPECT_EQ(message, r.body.value("message", "")) << context;
    EXPECT_TRUE(r.body.contains("code") && r.body.contains("hint") && r.body.contains("details")) << r.text;
}

// Two buyers share one cloud. ship() is buyer A's facility, ship_b is the facility account the
// tests treat as buyer B's, and each buyer has its own seeded style, so every test can check that
// one buyer's scans never reach the other's data.
class ShipmentFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        w = make_world(cloud);
        // The extra account is signed in once here, and its access token is kept for every test.
        cloud.add_account("ship-b@world.example", "shipment_facility", {"BB"});
        ship_b = cloud.sign_in("ship-b@world.example").access_token;
        // Name and PO number are given here because the style search test expects them back on the
        // top row.
        h26002 = seed_style(cloud, w.buyer_a, "Sri Lanka", "H26002", {{1, "Black"}, {7, "Navy"}}, {2, 3},
                            "Crew Tee", "PO-7781");
        // One slot and one size give buyer B exactly one barcode, beta.barcodes[0].
        beta = seed_style(cloud, w.buyer_b, "Sri Lanka", "B10001", {{1, "Red"}}, {3});
    }

    std::string ship() const { return w.token(Role::ShipmentFacility); }

    // A null shipment_id leaves it to the server to pick the caller's open draft or open one. qty
    // is json so that tests can send 0, negatives and 1.5, which are refused.
    Reply add(const std::string& token, const std::string& barcode, const json& shipment_id = nullptr,
              const std::string& origin = "Sri Lanka", const json& qty = 1) {
        return cloud.rpc(token, "quenor_shipment_draft_add_v314",
                         {{"p_shipment_id", shipment_id}, {"p_origin_country", origin}, {"p_barcode", barcode},
                          {"p_qty", qty}});
    }

    // A limit of 500 at offset 0 is large enough for every test here, so the rows answer the whole
    // list.
    json page(const std::string& token) {
        Reply r = cloud.rpc(token, "quenor_shipments_page_v314", {{"p_limit", 500}, {"p_offset", 0}});
        EXPECT_EQ(200, r.status) << r.text;
        return r.body["rows"];
    }

    // Any status other than 200 fails the test, but the body is still returned so that the
    // caller's own checks report too.
    json detail(const std::string& token, const std::string& id) {
        Reply r = cloud.rpc(token, "quenor_shipment_detail_v314", {{"p_shipment_id", id}});
        EXPECT_EQ(200, r.status) << r.text;
        return r.body;
    }

    TestCloud cloud;
    World w;
    std::string ship_b;
    SeededStyle h26002, beta;
};

TEST_F(ShipmentFunctions, ScansBuildOneSharedDraftThatListsAndDetailsAnswer) {
    const std::string s = h26002.barcodes[0], m = h26002.barcodes[1];
    // No draft id: the first scan opens buyer A's draft and its answer describes the line it
    // wrote.
    Reply first = add(ship(), s);
    ASSERT_EQ(200, first.status) << first.text;
    const std::string id = first.body["shipment_id"];
    EXPECT_EQ("H26002", first.body["style_code"]);
    EXPECT_EQ("Black", first.body["colour"]);
    EXPECT_EQ("S", first.body["size"]);
    EXPECT_EQ(s, first.body["barcode"]);
    EXPECT_EQ(1, first.body["quantity"]);
    EXPECT_EQ(4, first.body["print_qty"]);  // the garments and three spare labels

    // The answer gives the line's running total (2) and not the amount added. print_qty keeps to
    // quantity + 3: 2 + 3 = 5.
    const Reply second = add(ship(), s, id);
    EXPECT_EQ(2, second.body["quantity"]);
    EXPECT_EQ(5, second.body["print_qty"]);
    // Another device (group staff on the same buyer) without a draft id lands in the same draft.
    Reply other = add(w.token(Role::Group), m);
    // The group token belongs to buyer A as well, and sending no id still finds the same open
    // draft.
    EXPECT_EQ(id, other.body["shipment_id"]);

    const json rows = page(ship());
    ASSERT_EQ(1u, rows.size());
    const json& sum = rows[0];
    // These are the fields the list page reads. Only their presence is checked here; several of
    // them are null or empty while the draft is open.
    for (const char* field : {"id", "reference", "origin", "origin_country", "status", "expected", "received",
                              "missing", "over", "over_qty", "line_count", "from_location", "created_at",
                              "confirmed_at", "dispatched_at"})
        EXPECT_TRUE(sum.contains(field)) << field;
    EXPECT_EQ(id, sum["id"]);
    EXPECT_EQ("building", sum["status"]);
    // A building draft has no reference yet and lists it as an empty string.
    EXPECT_EQ("", sum["reference"]);
    EXPECT_EQ("Sri Lanka", sum["origin"]);
    // 3 pieces = two scans of S plus one of M; line_count 2 counts the distinct barcodes.
    EXPECT_EQ(3, sum["expected"]);
    EXPECT_EQ(2, sum["line_count"]);
    EXPECT_EQ("Colombo Facility", sum["from_location"]);

    const json d = detail(ship(), id);
    EXPECT_EQ("building", d["status"]);
    EXPECT_EQ("Sri Lanka", d["origin"]);
    EXPECT_TRUE(d["created_at"].get<std::string>().starts_with("20"));
    ASSERT_EQ(2u, d["rows"].size());
    const json& line = d["rows"][0];  // S before M
    EXPECT_EQ(s, line["barcode"]);
    EXPECT_EQ(2, line["expected"]);
    for (const char* field : {"style_code", "colour", "size", "received", "missing", "over"})
        EXPECT_TRUE(line.contains(field)) << field;
    // Nothing has been received, so missing equals expected (2 - 0). print_qty is 2 + 3 = 5 for S
    // and 1 + 3 = 4 for the M row below.
    EXPECT_EQ(2, line["missing"]);
    EXPECT_EQ(5, line["print_qty"]);
    EXPECT_EQ(4, d["rows"][1]["print_qty"]);
    // The colour slot can be read back from the barcode itself; the S line is Black, slot 1.
    EXPECT_EQ(1, domain::barcode_colour_slot(line["barcode"].get<std::string>()));
}

TEST_F(ShipmentFunctions, BadScansAreRefusedAndChangeNothing) {
    const std::string good = h26002.barcodes[0];
    // An open draft is made first so that each bad scan below is aimed at a real draft and its
    // effect on it can be measured.
    const std::string id = add(ship(), good).body["shipment_id"];
    struct Case { std::string barcode; std::string origin; json qty; std::string message; };
    const Case cases[] = {
        {"4006381333932", "Sri Lanka", 1, "Invalid Quenor Global EAN-13 barcode."},
        {"40063813", "Sri Lanka", 1, "Invalid Quenor Global EAN-13 barcode."},
        {"4006381333931", "Sri Lanka", 1, "Barcode 4006381333931 is not a registered Sri Lanka SKU for this Buyer."},
        // another buyer's garment must never land in this buyer's draft
        {beta.barcodes[0], "Sri Lanka", 1,
         "Barcode " + beta.barcodes[0] + " is not a registered Sri Lanka SKU for this Buyer."},
        {good, "Bangladesh", 1, "Barcode " + good + " is not a registered Bangladesh SKU for this Buyer."},
        {good, "", 1, "Choose Sri Lanka or Bangladesh first."},
        {good, "Canada", 1, "There are no shipments from Canada. Choose Sri Lanka or Bangladesh."},
        {good, "Sri Lanka", 0, "Garment Qty must be at least 1."},
        {good, "Sri Lanka", -3, "Garment Qty must be at least 1."},
    };
    // Each case sends a good draft id with one bad value. The message text is part of the
    // contract, since the client shows it as given.
    for (const auto& c : cases) expect_refusal(add(ship(), c.barcode, id, c.origin, c.qty), 400, c.message, c.barcode);
    // A fractional quantity is refused too; only its status is checked, not its message.
    Reply half = add(ship(), good, id, "Sri Lanka", 1.5);
    EXPECT_EQ(400, half.status);

    // After all those refusals the draft still holds the single first scan: 1 piece on 1 line.
    const json rows = page(ship());
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(1, rows[0]["expected"]);
    EXPECT_EQ(1, rows[0]["line_count"]);
}

TEST_F(ShipmentFunctions, TwentyParallelScansFromTwoDevicesEndInOneDraftWithTwenty) {
    const std::string barcode = h26002.barcodes[1];
    std::vector<std::thread> devices;
    // The vector is sized before any thread starts, so each thread writes only its own element and
    // nothing reallocates while they run.
    std::vector<Reply> replies(20);
    for (int i = 0; i < 20; ++i)
        devices.emplace_back([&, i] {
            // i is captured by value. Even i scan as the facility and odd i as group staff, so two
            // devices of one buyer race for one draft and one line.
            replies[i] = add(i % 2 ? w.token(Role::Group) : ship(), barcode);
        });
    // All threads are joined before any reply is read.
    for (auto& t : devices) t.join();
    std::set<std::string> drafts;
    std::set<std::int64_t> quantities;
    for (const auto& r : replies) {
        ASSERT_EQ(200, r.status) << r.text;
        drafts.insert(r.body["shipment_id"].get<std::string>());
        quantities.insert(r.body["quantity"].get<std::int64_t>());
    }
    EXPECT_EQ(1u, drafts.size());
    // Twenty different quantities mean that no two adds read the same line total; a lost update
    // would repeat a value and leave the final expected below 20.
    EXPECT_EQ(20u, quantities.size()) << "every add sees its own new total";
    const json rows = page(ship());
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(20, rows[0]["expected"]);
    // The single row of the detail is that barcode's line, holding every one of the 20 pieces.
    EXPECT_EQ(20, detail(ship(), *drafts.begin())["rows"][0]["expected"]);
}

TEST_F(ShipmentFunctions, AnotherBuyerCannotSeeOrTouchTheDraft) {
    const std::string id = add(ship(), h26002.barcodes[0]).body["shipment_id"];
    // Buyer B gets "Shipment not found." for buyer A's draft on every entry point, the same
    // refusal as for a missing shipment.
    expect_refusal(cloud.rpc(ship_b, "quenor_shipment_detail_v314", {{"p_shipment_id", id}}), 404, "Shipment not found.");
    expect_refusal(cloud.rpc(ship_b, "quenor_shipment_draft_set_qty_v321",
                             {{"p_shipment_id", id}, {"p_barcode", h26002.barcodes[0]}, {"p_qty", 0}}),
                   404, "Shipment not found.");
    expect_refusal(cloud.rpc(ship_b, "quenor_shipment_dispatch_v314", {{"p_shipment_id", id}}), 404,
                   "Shipment not found.");
    // The manifest-removal command travels inside the colour argument as draft id|barcode|pieces.
    // It is refused with the same 404, so the command cannot get around the buyer check.
    expect_refusal(cloud.rpc(ship_b, "quenor_shipment_colour_save_v326",
                             {{"p_origin_country", "Sri Lanka"}, {"p_style_code", "H26002"},
                              {"p_colour", "@QUENOR_MANIFEST_REMOVE@" + id + "|" + h26002.barcodes[0] + "|1"},
                              {"p_colour_slot", 1}}),
                   404, "Shipment not found.");
    EXPECT_TRUE(page(ship_b).empty());
    // Buyer A's style is invisible to buyer B: the search counts 0 and the colour options answer a
    // null style code with no rows.
    Reply search = cloud.rpc(ship_b, "quenor_shipment_style_search_v334",
                             {{"p_origin_country", "Sri Lanka"}, {"p_search", "H26002"}, {"p_limit", 30}});
    EXPECT_EQ(0, search.body["total"]);
    Reply options = cloud.rpc(ship_b, "quenor_shipment_colour_options_v326",
                              {{"p_origin_country", "Sri Lanka"}, {"p_style_code", "H26002"}});
    EXPECT_TRUE(options.body["style_code"].is_null());
    EXPECT_TRUE(options.body["rows"].empty());
    // A scan naming the draft goes to buyer B's own draft instead (see the stale-id test), and so
    // does B's next scan.
    Reply named = add(ship_b, beta.barcodes[0], id);
    ASSERT_EQ(200, named.status) << named.text;
    EXPECT_NE(id, named.body["shipment_id"]);
    Reply own = add(ship_b, beta.barcodes[0]);
    ASSERT_EQ(200, own.status) << own.text;
    EXPECT_EQ(named.body["shipment_id"], own.body["shipment_id"]);
    // The next scan without an id joins that same draft, and the line shows 2.
    EXPECT_EQ(2, own.body["quantity"]);
    // Buyer A's line still holds its single piece.
    EXPECT_EQ(1, detail(ship(), id)["rows"][0]["expected"]);
}

// The page may hold a draft id that is no longer an open draft of this buyer: confirmed on
// another device, unknown, or another buyer's after group staff switched buyer.
TEST_F(ShipmentFunctions, AStaleOrForeignDraftIdAddsToTheCallersOwnOpenDraft) {
    const std::string a_draft = add(ship(), h26002.barcodes[0]).body["shipment_id"];
    // A well-formed id that matches no shipment.
    const std::string unknown = "00000000-0000-4000-8000-000000000000";
    // Buyer B's manual entry of B10001, Red, slot 1, size M names the same SKU as
    // beta.barcodes[0]: the quantities below build up on one line.
    const json b_manual = {{"p_origin_country", "Sri Lanka"}, {"p_style_code", "B10001"}, {"p_colour", "Red"},
                           {"p_colour_slot", 1}, {"p_size", "M"}};

    Reply foreign = add(ship_b, beta.barcodes[0], a_draft);
    ASSERT_EQ(200, foreign.status) << foreign.text;
    const std::string b_draft = foreign.body["shipment_id"];
    EXPECT_NE(a_draft, b_draft);
    // The whole answer text is searched, so A's id must not appear in any field.
    EXPECT_EQ(std::string::npos, foreign.text.find(a_draft)) << "the other buyer's draft is never revealed";

    struct Case { std::string what; json id; bool manual; std::int64_t quantity; };
    // Quantities build up on B's one line: 1 from the foreign-id scan above, then 2, 3, 4 and 5.
    const Case cases[] = {
        {"unknown id, scan", unknown, false, 2},
        {"other buyer's draft, manual", a_draft, true, 3},
        {"unknown id, manual", unknown, true, 4},
        {"no id, scan", nullptr, false, 5},
    };
    for (const auto& c : cases) {
        // The args built here feed only the manual call; a scan case uses the add helper with c.id
        // and quantity 1.
        json args = b_manual;
        args["p_shipment_id"] = c.id;
        args["p_qty"] = 1;
        Reply r = c.manual ? cloud.rpc(ship_b, "quenor_shipment_draft_manual_v322", args)
                           : add(ship_b, beta.barcodes[0], c.id);
        ASSERT_EQ(200, r.status) << c.what << " " << r.text;
        EXPECT_EQ(b_draft, r.body["shipment_id"]) << c.what;
        EXPECT_EQ(c.quantity, r.body["quantity"]) << c.what;
    }
    // Buyer A's draft is untouched; buyer B's holds every piece.
    const json a_rows = detail(ship(), a_draft)["rows"];
    ASSERT_EQ(1u, a_rows.size());
    EXPECT_EQ(1, a_rows[0]["expected"]);
    // All five pieces are on B's one line.
    EXPECT_EQ(5, detail(ship_b, b_draft)["rows"][0]["expected"]);

    // With no open draft left (buyer B confirmed it), an unknown id opens a new one.
    ASSERT_EQ(200, cloud.rpc(ship_b, "quenor_shipment_dispatch_v314", {{"p_shipment_id", b_draft}}).status);
    // B's draft is now dispatched, so no open draft is left and the unknown id opens a new one,
    // different from both earlier drafts.
    Reply fresh = add(ship_b, beta.barcodes[0], unknown);
    ASSERT_EQ(200, fresh.status) << fresh.text;
    EXPECT_NE(b_draft, fresh.body["shipment_id"]);
    EXPECT_NE(a_draft, fresh.body["shipment_id"]);
    EXPECT_EQ(1, fresh.body["quantity"]);
}

TEST_F(ShipmentFunctions, RolesDecideWhoReadsAndWhoWrites) {
    const std::string id = add(ship(), h26002.barcodes[0]).body["shipment_id"];
    // role_name is passed as the failure context, so a failing role is named in the output.
    for (Role r : {Role::Owner, Role::InventoryManager, Role::Buyer, Role::SalesErp})
        expect_refusal(add(w.token(r), h26002.barcodes[0]), 403, "Not permitted for this account.",
                       domain::role_name(r));
    // The owner reads confirmed shipments only; inventory staff see the draft too.
    EXPECT_TRUE(page(w.token(Role::Owner)).empty());
    EXPECT_EQ(1u, page(w.token(Role::InventoryManager)).size());
    // To the owner a building draft is "not found", as if it did not exist.
    expect_refusal(cloud.rpc(w.token(Role::Owner), "quenor_shipment_detail_v314", {{"p_shipment_id", id}}), 404,
                   "Shipment not found.");
    ASSERT_EQ(200, cloud.rpc(ship(), "quenor_shipment_dispatch_v314", {{"p_shipment_id", id}}).status);
    // Once dispatched, the same shipment appears in the owner's list.
    EXPECT_EQ(1u, page(w.token(Role::Owner)).size());
}

TEST_F(ShipmentFunctions, DispatchGivesAReferenceOnceAndTheNextScanStartsANewDraft) {
    // 4 pieces of Black S, then 1 of Black M: 5 pieces in 2 lines, as the notification message
    // below reads.
    const std::string id = add(ship(), h26002.barcodes[0], nullptr, "Sri Lanka", 4).body["shipment_id"];
    add(ship(), h26002.barcodes[1], id);
    Reply d = cloud.rpc(ship(), "quenor_shipment_dispatch_v314", {{"p_shipment_id", id}});
    ASSERT_EQ(200, d.status) << d.text;
    const std::string ref = d.body["reference"];
    // 0001 shows this is the first reference issued here for Sri Lanka; the year is matched by
    // pattern so the test does not depend on the clock.
    EXPECT_TRUE(std::regex_match(ref, std::regex(R"(SL-20\d\d-0001)"))) << ref;
    EXPECT_EQ("dispatched", d.body["status"]);
    EXPECT_FALSE(d.body["message"].get<std::string>().empty());

    const json sum = page(ship())[0];
    EXPECT_EQ(ref, sum["reference"]);
    EXPECT_TRUE(sum["confirmed_at"].is_string());
    // Dispatch sets confirmed_at and dispatched_at to the same value.
    EXPECT_EQ(sum["confirmed_at"], sum["dispatched_at"]);

    // A second dispatch is refused and names the reference, so the reference is given only once.
    expect_refusal(cloud.rpc(ship(), "quenor_shipment_dispatch_v314", {{"p_shipment_id", id}}), 400,
                   "Shipment " + ref + " is already confirmed.");
    // Changing quantities on a confirmed shipment is refused, and the message sends the user to
    // the removal path.
    expect_refusal(cloud.rpc(ship(), "quenor_shipment_draft_set_qty_v321",
                             {{"p_shipment_id", id}, {"p_barcode", h26002.barcodes[0]}, {"p_qty", 1}}),
                   400, "Shipment " + ref + " is already confirmed. Use REMOVE / FIX QTY.");

    // The inventory staff of the buyer (and the owner) hear about it.
    {
        store::Tx tx(cloud.db().connection(), store::TxMode::Read);
        // Ordered by audience so that "inventory" sorts first; only that row's text is checked,
        // and the other row is only counted.
        const auto n = tx.query("SELECT audience, title, message FROM notifications WHERE client_id = ?1"
                                " AND shipment_id = ?2 ORDER BY audience",
                                {w.buyer_a, id});
        ASSERT_EQ(2u, n.size());
        EXPECT_EQ("inventory", n[0].text("audience"));
        EXPECT_EQ("Incoming shipment " + ref + ".", n[0].text("title"));
        // The message counts pieces and SKU lines: 4 + 1 = 5 pieces, 2 lines.
        EXPECT_EQ("Shipment from Sri Lanka: 5 pieces in 2 SKU lines.", n[0].text("message"));
    }

    // A scan still naming the confirmed shipment goes to a new draft.
    Reply next = add(ship(), h26002.barcodes[0], id);
    // The old id now names a confirmed shipment, so the scan opens a new draft at quantity 1.
    ASSERT_EQ(200, next.status);
    EXPECT_NE(id, next.body["shipment_id"]);
    EXPECT_EQ(1, next.body["quantity"]);
    // The dispatched shipment keeps its 5 pieces over its two lines (4 + 1).
    EXPECT_EQ(5, detail(ship(), id)["rows"][0]["expected"].get<int>() + detail(ship(), id)["rows"][1]["expected"].get<int>());

    // An emptied draft cannot be confirmed.
    const std::string draft = next.body["shipment_id"];
    // The status of this call is not checked; it only empties the new draft's single line before
    // the dispatch attempt.
    cloud.rpc(ship(), "quenor_shipment_draft_set_qty_v321",
              {{"p_shipment_id", draft}, {"p_barcode", h26002.barcodes[0]}, {"p_qty", 0}});
    expect_refusal(cloud.rpc(ship(), "quenor_shipment_dispatch_v314", {{"p_shipment_id", draft}}), 400,
                   "This draft has no pieces to confirm.");
}

TEST_F(ShipmentFunctions, SetQuantityIsAbsoluteAndZeroEmptiesTheLineWithAnAudit) {
    const std::string barcode = h26002.barcodes[0];
    // The draft starts with 5 pieces of Black S, so the later audit row can show the step from 3
    // to 0.
    const std::string id = add(ship(), barcode, nullptr, "Sri Lanka", 5).body["shipment_id"];
    auto set = [&](const json& qty) {
        return cloud.rpc(ship(), "quenor_shipment_draft_set_qty_v321",
                         {{"p_shipment_id", id}, {"p_barcode", barcode}, {"p_qty", qty}});
    };
    // Quantity 3 replaces 5 rather than being added or taken away.
    ASSERT_EQ(200, set(3).status);
    EXPECT_EQ(3, detail(ship(), id)["rows"][0]["expected"]);
    // Below zero is refused, and so is a barcode with no line on this draft, here Black M.
    expect_refusal(set(-1), 400, "Garment Qty cannot be below 0.");
    expect_refusal(cloud.rpc(ship(), "quenor_shipment_draft_set_qty_v321",
                             {{"p_shipment_id", id}, {"p_barcode", h26002.barcodes[1]}, {"p_qty", 1}}),
                   400, "Barcode " + h26002.barcodes[1] + " is not on this shipment.");
    ASSERT_EQ(200, set(0).status);
    // Quantity 0 removes the line: the detail has no rows, yet the draft still lists, with 0
    // pieces and 0 lines.
    EXPECT_TRUE(detail(ship(), id)["rows"].empty());
    const json sum = page(ship())[0];
    EXPECT_EQ(0, sum["expected"]);
    EXPECT_EQ(0, sum["line_count"]);

    store::Tx tx(cloud.db().connection(), store::TxMode::Read);
    const auto audit = tx.query("SELECT kind, expected_before, expected_after FROM manifest_corrections"
                                " WHERE shipment_id = ?1 ORDER BY id",
                                {id});
    // Two corrections are audited: the change from 5 to 3 and the removal. Only the removal row,
    // the second by id, is checked in full.
    ASSERT_EQ(2u, audit.size());
    EXPECT_EQ("draft_line_removed", audit[1].text("kind"));
    EXPECT_EQ(3, audit[1].integer("expected_before"));
    EXPECT_EQ(0, audit[1].integer("expected_after"));
}

TEST_F(ShipmentFunctions, ARemovedLineIsNoLongerOnTheShipment) {
    const std::string barcode = h26002.barcodes[0];
    // Two lines are made so that the draft still has one line left after the removal.
    const std::string id = add(ship(), barcode, nullptr, "Sri Lanka", 5).body["shipment_id"];
    add(ship(), h26002.barcodes[1], id);
    auto set = [&](const json& qty) {
        return cloud.rpc(ship(), "quenor_shipment_draft_set_qty_v321",
                         {{"p_shipment_id", id}, {"p_barcode", barcode}, {"p_qty", qty}});
    };
    ASSERT_EQ(200, set(0).status);
    // A second device still showing the line can neither remove it again nor bring it back.
    for (int qty : {0, 2})
        expect_refusal(set(qty), 400, "Barcode " + barcode + " is not on this shipment.", std::to_string(qty));
    const json rows = detail(ship(), id)["rows"];
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(h26002.barcodes[1], rows[0]["barcode"]);
    {
        store::Tx tx(cloud.db().connection(), store::TxMode::Read);
        // Only one correction row exists, so the refused attempts left no audit.
        EXPECT_EQ(
            1,
            tx.query_one("SELECT count(*) AS n FROM manifest_corrections WHERE shipment_id = ?1", {id})->integer("n"))
            << "only the removal itself is audited";
    }
    // Scanning the garment again puts it back on the draft as a new line.
    Reply again = add(ship(), barcode, id);
    ASSERT_EQ(200, again.status) << again.text;
    EXPECT_EQ(1, again.body["quantity"]);
    EXPECT_EQ(200, set(2).status);
}

TEST_F(ShipmentFunctions, ALineNeverHoldsMoreThanTheLargestGarmentQuantity) {
    // H26018 has a colour but no SKUs; the manual entry below creates its barcode.
    seed_style(cloud, w.buyer_a, "Sri Lanka", "H26018", {{7, "Navy"}}, {});
    const std::string barcode = h26002.barcodes[0];
    // 1000000 in one add is allowed; that is the most a line can hold.
    Reply full = add(ship(), barcode, nullptr, "Sri Lanka", 1000000);
    ASSERT_EQ(200, full.status) << full.text;
    const std::string id = full.body["shipment_id"];
    // The refusal names the line's current total, and it is the same for an add of 1000000 as for
    // an add of 1.
    const std::string refusal =
        "Garment Qty of " + barcode + " can be at most 1000000; this draft already holds 1000000.";
    expect_refusal(add(ship(), barcode, id, "Sri Lanka", 1000000), 400, refusal);
    expect_refusal(add(ship(), barcode, id, "Sri Lanka", 1), 400, refusal);

    // Manual entry adds to the same line total.
    const json manual = {{"p_shipment_id", id}, {"p_origin_country", "Sri Lanka"}, {"p_style_code", "H26018"},
                         {"p_colour", "Navy"}, {"p_colour_slot", 7}, {"p_size", "M"}};
    json first = manual, over = manual;
    first["p_qty"] = 999999;
    over["p_qty"] = 2;
    // 999999 + 2 would make 1000001, so the second call is refused; 999999 + 1 reaches the cap
    // exactly and is accepted.
    Reply m = cloud.rpc(ship(), "quenor_shipment_draft_manual_v322", first);
    ASSERT_EQ(200, m.status) << m.text;
    const std::string manual_barcode = m.body["barcode"];
    expect_refusal(cloud.rpc(ship(), "quenor_shipment_draft_manual_v322", over), 400,
                   "Garment Qty of " + manual_barcode + " can be at most 1000000; this draft already holds 999999.");
    over["p_qty"] = 1;
    EXPECT_EQ(1000000, cloud.rpc(ship(), "quenor_shipment_draft_manual_v322", over).body["quantity"]);

    // The draft as it stands can be saved and confirmed.
    EXPECT_EQ(2000000, page(ship())[0]["expected"]);
    // Setting a full line to its own value is accepted, and the draft can still be dispatched.
    EXPECT_EQ(200, cloud.rpc(ship(), "quenor_shipment_draft_set_qty_v321",
                             {{"p_shipment_id", id}, {"p_barcode", barcode}, {"p_qty", 1000000}})
                       .status);
    EXPECT_EQ(200, cloud.rpc(ship(), "quenor_shipment_dispatch_v314", {{"p_shipment_id", id}}).status);
}

TEST_F(ShipmentFunctions, ManifestRemovalCommandIsAuditedAndCapped) {
    const std::string barcode = h26002.barcodes[0];
    const std::string id = add(ship(), barcode, nullptr, "Sri Lanka", 6).body["shipment_id"];
    // The origin and style sent are chosen on purpose not to match the shipment; only the operands
    // decide what is removed, and the audit records what was sent.
    auto remove = [&](const std::string& operands, int slot = 1) {
        return cloud.rpc(ship(), "quenor_shipment_colour_save_v326",
                         {{"p_origin_country", "Bangladesh"}, {"p_style_code", "anything"},
                          {"p_colour", "@QUENOR_MANIFEST_REMOVE@" + operands}, {"p_colour_slot", slot}});
    };
    // Works on the open draft (the fallback of a draft deletion), whatever origin/style/slot are sent.
    Reply r = remove(id + "|" + barcode + "|2", 1);
    ASSERT_EQ(200, r.status) << r.text;
    EXPECT_FALSE(r.body["message"].get<std::string>().empty());
    EXPECT_EQ(4, detail(ship(), id)["rows"][0]["expected"]);
    ASSERT_EQ(200, cloud.rpc(ship(), "quenor_shipment_dispatch_v314", {{"p_shipment_id", id}}).status);
    const std::string ref = page(ship())[0]["reference"];

    // Never more than the unreceived pieces: 4 expected, 1 received.
    {
        store::Tx tx(cloud.db().connection(), store::TxMode::Write);
        // Receiving is simulated straight in the table; recount_shipment_totals runs in the same
        // transaction so the shipment's totals agree with the changed line.
        tx.exec("UPDATE shipment_lines SET received = 1 WHERE shipment_id = ?1", {id});
        domain::recount_shipment_totals(tx, id);
        tx.commit();
    }
    // 4 expected - 1 received = 3 unreceived, so removing 4 is refused and removing 3 is accepted,
    // leaving expected 1 and received 1.
    expect_refusal(remove(id + "|" + barcode + "|4"), 400,
                   "Only 3 unreceived piece(s) of " + barcode + " can be removed from " + ref + ".");
    ASSERT_EQ(200, remove(id + "|" + barcode + "|3").status);
    const json line = detail(ship(), id)["rows"][0];
    EXPECT_EQ(1, line["expected"]);
    EXPECT_EQ(1, line["received"]);

    // A count of 0 fails the operand check, whose message lists all three operands.
    expect_refusal(remove(id + "|" + barcode + "|0"), 400,
                   "The manifest removal needs a shipment id, a 13-digit barcode and a number of pieces of at least 1.");
    expect_refusal(remove(id + "|4006381333931|1"), 400, "Barcode 4006381333931 is not on this shipment.");
    {
        store::Tx tx(cloud.db().connection(), store::TxMode::Write);
        // The status is set by hand to closed; removal is then refused whatever the counts.
        tx.exec("UPDATE shipments SET status = 'closed' WHERE id = ?1", {id});
        tx.commit();
    }
    expect_refusal(remove(id + "|" + barcode + "|1"), 400, "Closed receiving history cannot be reduced.");

    store::Tx tx(cloud.db().connection(), store::TxMode::Read);
    // Only kind 'manifest_remove' rows are read: the removal on the draft and the 3-piece removal.
    // The refused commands added none.
    const auto audit = tx.query("SELECT expected_before, expected_after, received_at_time, sent_origin, sent_style,"
                                " sent_slot FROM manifest_corrections WHERE shipment_id = ?1 AND kind = 'manifest_remove'"
                                " ORDER BY id",
                                {id});
    ASSERT_EQ(2u, audit.size());
    EXPECT_EQ(4, audit[1].integer("expected_before"));
    EXPECT_EQ(1, audit[1].integer("expected_after"));
    EXPECT_EQ(1, audit[1].integer("received_at_time"));
    // The audit keeps the origin and style as sent, even though they do not match the shipment.
    EXPECT_EQ("Bangladesh", audit[1].text("sent_origin"));
    EXPECT_EQ("anything", audit[1].text("sent_style"));
}

TEST_F(ShipmentFunctions, StyleSearchPutsTheExactCodeFirstAndCountsEveryMatch) {
    // These codes test matching: XH26002 and H26-0021 contain the searched code once case and
    // hyphens are ignored, while H26020 and MC010 do not.
    for (const char* code : {"H26020", "XH26002", "H26-0021", "MC010"})
        seed_style(cloud, w.buyer_a, "Sri Lanka", code, {}, {});
    // The same code under Bangladesh is left out because the search is for Sri Lanka.
    seed_style(cloud, w.buyer_a, "Bangladesh", "H26002", {}, {});
    // Q1 can be found only by its name or by its PO number, which contains the searched code.
    seed_style(cloud, w.buyer_a, "Sri Lanka", "Q1", {}, {}, "Polo", "PO-H26002-B");
    auto search = [&](const json& text, int limit = 30) {
        Reply r = cloud.rpc(ship(), "quenor_shipment_style_search_v334",
                            {{"p_origin_country", "Sri Lanka"}, {"p_search", text}, {"p_limit", limit}});
        EXPECT_EQ(200, r.status) << r.text;
        return r.body;
    };
    // Lower case with a hyphen still puts H26002 first, so the matching ignores case and hyphens.
    const json exact = search("h26-002");
    ASSERT_FALSE(exact["rows"].empty());
    EXPECT_EQ("H26002", exact["rows"][0]["style_code"]);
    EXPECT_EQ(4, exact["total"]);  // H26002, H26-0021, XH26002, and Q1 by its PO after the codes
    EXPECT_EQ("Q1", exact["rows"][3]["style_code"]);
    const json& top = exact["rows"][0];
    EXPECT_EQ("Crew Tee", top["style_name"]);
    EXPECT_EQ("PO-7781", top["po_number"]);
    // The year comes back as a number.
    EXPECT_EQ(2026, top["year"]);
    EXPECT_EQ(4, top["active_sku_count"]);  // 2 slots x 2 sizes
    EXPECT_TRUE(top.contains("department"));

    // A PO search returns the style that holds that PO number.
    EXPECT_EQ("PO-H26002-B", search("PO-H26002")["rows"][0]["po_number"]);
    // The style name is matched regardless of case.
    EXPECT_EQ("Q1", search("polo")["rows"][0]["style_code"]);
    // A PO number is found however it is typed.
    for (const char* typed : {"PO-7781", "po7781", "PO 7781", "po/7781", "7781"}) {
        const json found = search(typed);
        EXPECT_EQ(1, found["total"]) << typed;
        EXPECT_EQ("H26002", found["rows"][0].value("style_code", "")) << typed;
    }
    // total counts every match before the limit: 3 rows out of 6 Sri Lanka styles of buyer A
    // (H26002, the four seeded codes and Q1).
    const json all = search(nullptr, 3);
    EXPECT_EQ(3u, all["rows"].size());
    EXPECT_EQ(6, all["total"]);
    // An empty string searches the same as null.
    EXPECT_EQ(6, search("")["total"]);
    EXPECT_EQ(0, search("no such style")["total"]);

    // A style registered without a year answers null, never text.
    {
        store::Tx tx(cloud.db().connection(), store::TxMode::Write);
        domain::StyleInput input;
        input.origin_country = "Sri Lanka";
        input.style_code = "NY1";
        // No year is set on this input, so the style is stored without one.
        domain::upsert_style(tx, w.buyer_a, input, "import");
        tx.commit();
    }
    EXPECT_TRUE(search("NY1")["rows"][0]["year"].is_null());
}

TEST_F(ShipmentFunctions, ManualEntryPreviewsTheSlotBarcodeAndCreatesTheSkuOnAdd) {
    seed_style(cloud, w.buyer_a, "Sri Lanka", "H26018", {{7, "Navy"}}, {});
    auto manual = [&](const std::string& fn, json args) {
        // The origin defaults to Sri Lanka unless the args already give one, so the Bangladesh
        // case below keeps its own value.
        args["p_origin_country"] = args.value("p_origin_country", "Sri Lanka");
        return cloud.rpc(ship(), fn, args);
    };
    // Style code and colour are typed loosely; the answers below come back as H26018 and Navy.
    const json choice = {{"p_style_code", "h26-018"}, {"p_colour", "navy"}, {"p_colour_slot", 7}, {"p_size", "XL"}};
    Reply p = manual("quenor_shipment_manual_preview_v322", choice);
    ASSERT_EQ(200, p.status) << p.text;
    const std::string barcode = p.body["barcode"];
    EXPECT_TRUE(domain::is_valid_ean13(barcode));
    EXPECT_EQ(7, domain::barcode_colour_slot(barcode));
    EXPECT_EQ("H26018", p.body["style_code"]);
    EXPECT_EQ("Navy", p.body["colour"]);
    EXPECT_EQ("XL", p.body["size"]);
    // A second preview gives the same barcode, so preview does not take a new one each time.
    EXPECT_EQ(barcode, manual("quenor_shipment_manual_preview_v322", choice).body["barcode"]);

    json add_args = choice;
    add_args["p_shipment_id"] = nullptr;
    add_args["p_qty"] = 12;
    Reply a = manual("quenor_shipment_draft_manual_v322", add_args);
    ASSERT_EQ(200, a.status) << a.text;
    EXPECT_EQ(12, a.body["quantity"]);
    // 12 pieces + 3 spare labels = 15.
    EXPECT_EQ(15, a.body["print_qty"]);
    EXPECT_EQ(barcode, a.body["barcode"]);
    // The SKU now exists: it scans, and the registry counts it.
    EXPECT_EQ(13, add(ship(), barcode, a.body["shipment_id"]).body["quantity"]);
    Reply s = cloud.rpc(ship(), "quenor_shipment_style_search_v334",
                        {{"p_origin_country", "Sri Lanka"}, {"p_search", "H26018"}, {"p_limit", 30}});
    // The registry now counts H26018's new SKU.
    EXPECT_EQ(1, s.body["rows"][0]["active_sku_count"]);
    Reply cat = cloud.rpc(ship(), "quenor_sku_catalogue_v314",
                          {{"p_origin_country", "Sri Lanka"}, {"p_search", nullptr}, {"p_limit", 5000},
                           {"p_client_id", w.buyer_a}});
    ASSERT_EQ(200, cat.status) << cat.text;
    // Buyer A's catalogue holds 5 SKUs: H26002's four plus the one manual entry created.
    EXPECT_EQ(5u, cat.body["rows"].size());

    struct Case { json change; std::string message; };
    // Each case changes one argument of an otherwise valid manual add. The Bangladesh message
    // repeats the style code as typed, not as normalised.
    const Case cases[] = {
        {{{"p_colour", "Red"}}, "Slot 07 of H26018 is Navy. Reload the colours."},
        {{{"p_colour_slot", 8}}, "Slot 08 of H26018 has no colour."},
        {{{"p_colour_slot", 97}}, "Choose Colour Slot 01–96."},
        {{{"p_size", "XXXXXXL"}}, "Choose a size from XXS to XXXXXL."},
        {{{"p_style_code", "H99999"}}, "Style H99999 is not registered for Sri Lanka. Use REGISTER / SYNC STYLE first."},
        {{{"p_origin_country", "Bangladesh"}}, "Style h26-018 is not registered for Bangladesh. Use REGISTER / SYNC STYLE first."},
        {{{"p_qty", 0}}, "Garment Qty must be at least 1."},
        {{{"p_qty", 1000001}}, "Garment Qty can be at most 1000000."},
    };
    for (const auto& c : cases) {
        json args = add_args;
        // The case's keys are written over a copy of the valid args.
        for (auto it = c.change.begin(); it != c.change.end(); ++it) args[it.key()] = it.value();
        expect_refusal(manual("quenor_shipment_draft_manual_v322", args), 400, c.message, c.change.dump());
    }
    // After all the refusals the draft still holds the 13 pieces.
    EXPECT_EQ(13, page(ship())[0]["expected"]);
}

TEST_F(ShipmentFunctions, ColourSlotRules) {
    auto call = [&](const std::string& fn, json args) {
        // The style code is sent with a hyphen; answers give H26002, so the code is normalised
        // before lookup.
        args["p_origin_country"] = "Sri Lanka";
        args["p_style_code"] = "H26-002";
        return cloud.rpc(ship(), fn, args);
    };
    auto save = [&](const std::string& colour, int slot) {
        return call("quenor_shipment_colour_save_v326", {{"p_colour", colour}, {"p_colour_slot", slot}});
    };
    // The name is trimmed and inner spaces are collapsed, giving "Sky Blue".
    Reply created = save("  Sky   Blue ", 12);
    ASSERT_EQ(200, created.status) << created.text;
    EXPECT_EQ("H26002", created.body["style_code"]);
    EXPECT_EQ("Sky Blue", created.body["colour"]);
    EXPECT_EQ(12, created.body["colour_slot"]);
    // Saving a slot's existing colour in any case is accepted and keeps the stored spelling.
    EXPECT_EQ("Navy", save("NAVY", 7).body["colour"]);  // the stored mapping chosen again
    // A taken slot cannot be given another colour, one colour cannot use two slots (compared
    // regardless of case), and empty names, slot 0 and unknown command prefixes are all refused.
    expect_refusal(save("Red", 7), 400, "Slot 07 of H26002 already holds Navy. Use EDIT to rename it.");
    expect_refusal(save("navy", 13), 400, "Colour Navy already uses Slot 07.");
    expect_refusal(save("", 13), 400, "Enter Colour.");
    expect_refusal(save("Red", 0), 400, "Choose Colour Slot 01–96.");
    expect_refusal(save("@QUENOR_RECOLOUR@x", 13), 400, "Unknown colour command.");

    const json options = call("quenor_shipment_colour_options_v326", json::object()).body;
    EXPECT_EQ("H26002", options["style_code"]);
    // Options are ordered by slot: 1 Black, 7 Navy, 12 Sky Blue, so row 1 is slot 7.
    ASSERT_EQ(3u, options["rows"].size());
    EXPECT_EQ(7, options["rows"][1]["colour_slot"]);
    EXPECT_EQ("Navy", options["rows"][1]["colour"]);

    // Rename (function and command) keeps every barcode and reaches the draft lines.
    const std::string navy_m = h26002.barcodes[3];
    // A Navy M line on a new draft shows that a rename reaches lines that already exist.
    const std::string id = add(ship(), navy_m).body["shipment_id"];
    Reply renamed = call("quenor_shipment_colour_rename_v405", {{"p_colour_slot", 7}, {"p_new_colour", "Midnight"}});
    ASSERT_EQ(200, renamed.status) << renamed.text;
    EXPECT_EQ("Midnight", renamed.body["colour"]);
    // The rename to "black" collides with slot 1 regardless of case, and the message uses the
    // stored spelling.
    expect_refusal(call("quenor_shipment_colour_rename_v405", {{"p_colour_slot", 7}, {"p_new_colour", "black"}}),
                   400, "Colour Black already uses Slot 01.");
    expect_refusal(call("quenor_shipment_colour_rename_v405", {{"p_colour_slot", 30}, {"p_new_colour", "Teal"}}),
                   400, "Slot 30 of H26002 has no colour.");
    // The rename command sent through colour save changes Midnight to Deep Navy.
    Reply command = save("@QUENOR_RENAME@Deep Navy", 7);
    ASSERT_EQ(200, command.status) << command.text;
    const json line = detail(ship(), id)["rows"][0];
    // The line's barcode is unchanged and it now shows the new colour.
    EXPECT_EQ(navy_m, line["barcode"]);
    EXPECT_EQ("Deep Navy", line["colour"]);
    Reply scan = add(ship(), navy_m);
    EXPECT_EQ("Deep Navy", scan.body["colour"]);
    EXPECT_EQ(2, scan.body["quantity"]);

    // Delete is refused while the slot has pieces on the draft, then frees it.
    auto del = [&](int slot) { return call("quenor_shipment_colour_delete_v405", {{"p_colour_slot", slot}}); };
    // Deleting the colour is refused while the open draft holds the slot's 2 pieces.
    expect_refusal(del(7), 400, "Slot 07 Deep Navy is still in use: 2 pieces on an open draft. Clear it first.");
    // Setting 0 removes the line; its status is not checked.
    cloud.rpc(ship(), "quenor_shipment_draft_set_qty_v321", {{"p_shipment_id", id}, {"p_barcode", navy_m}, {"p_qty", 0}});
    Reply deleted = del(7);
    ASSERT_EQ(200, deleted.status) << deleted.text;
    EXPECT_FALSE(deleted.body["message"].get<std::string>().empty());
    // Only Black and Sky Blue are left after the delete.
    EXPECT_EQ(2u, call("quenor_shipment_colour_options_v326", json::object()).body["rows"].size());
    // A barcode whose slot has no colour is refused, even though the SKU still exists.
    expect_refusal(add(ship(), navy_m), 400,
                   "Barcode " + navy_m + " belongs to Slot 07 of H26002, whose colour was deleted. Save the colour "
                   "again before adding it.");
    // Re-adding the slot brings its barcodes back under the new colour.
    ASSERT_EQ(200, save("Teal", 7).status);
    Reply again = add(ship(), navy_m);
    ASSERT_EQ(200, again.status) << again.text;
    EXPECT_EQ("Teal", again.body["colour"]);
}

// The page shows and compares colour names by the table the page's tests read too: names that
// the page shows alike are one colour in the cloud, and names it tells apart are two.
TEST_F(ShipmentFunctions, ColourNamesAreOneColourExactlyWhenThePageComparesThemAlike) {
    // T1 starts with no colours, so slots 1, 2, 3... can be handed out in the order the keys are
    // first seen.
    seed_style(cloud, w.buyer_a, "Sri Lanka", "T1", {}, {});
    std::ifstream file(QUENOR_TESTDATA_DIR "/colour-keys.json");
    ASSERT_TRUE(file);
    const json table = json::parse(file);
    auto call = [&](const std::string& fn, json args) {
        args["p_origin_country"] = "Sri Lanka";
        args["p_style_code"] = "T1";
        return cloud.rpc(ship(), fn, args);
    };
    std::map<std::string, std::pair<int, std::string>> slot_of_key;  // key -> slot, stored name
    for (const auto& c : table["cases"]) {
        const std::string input = c["input"], display = c["display"], key = c["key"];
        // Names with control characters are skipped here; the control-character test checks their
        // refusal.
        if (has_control_character(input)) continue;  // refused on arrival (see below)
        if (display.empty()) {
            expect_refusal(call("quenor_shipment_colour_save_v326", {{"p_colour", input}, {"p_colour_slot", 90}}),
                           400, "Enter Colour.");
            continue;
        }
        const bool known = slot_of_key.contains(key);
        // A new key gets the next free slot and its display form as the stored name; the first
        // case of key "navy" would get slot 1 with its display.
        if (!known) slot_of_key[key] = {static_cast<int>(slot_of_key.size()) + 1, display};
        const auto& [slot, stored] = slot_of_key[key];
        Reply saved = call("quenor_shipment_colour_save_v326", {{"p_colour", input}, {"p_colour_slot", slot}});
        ASSERT_EQ(200, saved.status) << input << " " << saved.text;
        // When a key was seen before, saving a different spelling to its slot answers the name
        // stored first.
        EXPECT_EQ(stored, saved.body["colour"]) << input << (known ? ": the stored mapping chosen again" : "");
        // The same name in another slot is refused, and manual entry accepts it for its own slot.
        expect_refusal(call("quenor_shipment_colour_save_v326", {{"p_colour", input}, {"p_colour_slot", 95}}), 400,
                       "Colour " + stored + " already uses Slot " + (slot < 10 ? "0" : "") + std::to_string(slot) + ".",
                       input);
        // Preview accepts the spelling as typed for the slot that holds it.
        Reply preview = call("quenor_shipment_manual_preview_v322",
                             {{"p_colour", input}, {"p_colour_slot", slot}, {"p_size", "M"}});
        EXPECT_EQ(200, preview.status) << input << " " << preview.text;
    }
    const json rows = call("quenor_shipment_colour_options_v326", json::object()).body["rows"];
    ASSERT_EQ(slot_of_key.size(), rows.size());
    // Slots were handed out without gaps from 1, so the option row at slot - 1 should hold that
    // key's stored name.
    for (const auto& [key, slot] : slot_of_key) EXPECT_EQ(slot.second, rows[slot.first - 1]["colour"]) << key;
}

// Names a spreadsheet would run as a formula, or that a direction control makes read otherwise,
// are refused where a colour is named or renamed and a style code is registered; a name already
// stored is still found as it is.
TEST_F(ShipmentFunctions, NamesThatSpreadsheetsOrTerminalsMisreadAreRefusedWhereTheyAreEntered) {
    // These build argument objects only; each case names the function that receives them.
    auto save = [&](const std::string& colour, int slot) {
        return json{{"p_origin_country", "Sri Lanka"}, {"p_style_code", "H26002"}, {"p_colour", colour},
                    {"p_colour_slot", slot}};
    };
    auto rename = [&](const std::string& colour) {
        return json{{"p_origin_country", "Sri Lanka"}, {"p_style_code", "H26002"}, {"p_new_colour", colour},
                    {"p_colour_slot", 7}};
    };
    const std::string formula =
        "A colour name may not start with \"=\", \"+\" or \"-\": spreadsheets read such a name as a formula.";
    const std::string direction = "A colour name may not contain text direction control characters.";
    const char* const kSave = "quenor_shipment_colour_save_v326";
    const char* const kRename = "quenor_shipment_colour_rename_v405";
    struct Case { std::string fn; json args; std::string message; };
    const Case cases[] = {
        {kSave, save("=SUM(A1:A9)", 20), formula},
        {kSave, save("  +1 Navy", 20), formula},
        {kSave, save("-Navy", 20), formula},
        {kSave, save("@QUENOR_RENAME@=HYPERLINK(\"x\")", 7), formula},
        {kRename, rename("-1"), formula},
        {kSave, save("Na\u202Evy", 20), direction},
        {kRename, rename("\u2066Navy\u2069"), direction},
        {"quenor_sample_style_register_v347",
         {{"p_origin_country", "Sri Lanka"}, {"p_style_code", "H26\u202E099"}, {"p_style_name", nullptr}},
         "A style code may not contain text direction control characters."},
    };
    // Each of these cases is refused with 400 and the message listed for it.
    for (const auto& c : cases) expect_refusal(cloud.rpc(ship(), c.fn, c.args), 400, c.message);
    // Inside a name these characters are plain text.
    Reply ok = cloud.rpc(ship(), kSave, save("Navy-Blue = Ink", 20));
    EXPECT_EQ(200, ok.status) << ok.text;
}

// Control characters, NUL included, never reach a record: every text argument refuses them.
TEST_F(ShipmentFunctions, TextWithControlCharactersIsRefusedInEveryFreeTextField) {
    const std::string navy_m = h26002.barcodes[3];
    const std::string id = add(ship(), navy_m).body["shipment_id"];
    // The length 5 keeps the trailing NUL in the string, which a constructor given only the
    // literal would stop before.
    const std::string nul("Navy\0", 5);
    const json style = {{"p_origin_country", "Sri Lanka"}, {"p_style_code", "H26002"}};
    // Copies the base arguments and writes each key of `more` over them.
    auto with = [&](json args, const json& more) {
        for (auto it = more.begin(); it != more.end(); ++it) args[it.key()] = it.value();
        return args;
    };
    struct Case { std::string fn; json args; std::string field; };
    // The characters tested include NUL, tab, DEL, the two-byte U+0085, CR, LF and ESC, across
    // colour, size, origin, search and style code fields. The message names the field refused.
    const Case cases[] = {
        {"quenor_shipment_colour_save_v326", with(style, {{"p_colour", nul}, {"p_colour_slot", 20}}), "colour"},
        {"quenor_shipment_colour_save_v326", with(style, {{"p_colour", nul}, {"p_colour_slot", 7}}), "colour"},
        {"quenor_shipment_colour_save_v326",
         with(style, {{"p_colour", "@QUENOR_RENAME@Deep\x01Navy"}, {"p_colour_slot", 7}}), "colour"},
        {"quenor_shipment_colour_save_v326", with(style, {{"p_colour", "Sky\tBlue"}, {"p_colour_slot", 20}}), "colour"},
        {"quenor_shipment_colour_rename_v405", with(style, {{"p_new_colour", "Navy\x7f"}, {"p_colour_slot", 7}}),
         "new colour"},
        {"quenor_shipment_colour_rename_v405", with(style, {{"p_new_colour", "Navy\xC2\x85"}, {"p_colour_slot", 7}}),
         "new colour"},
        {"quenor_shipment_manual_preview_v322",
         with(style, {{"p_colour", nul}, {"p_colour_slot", 7}, {"p_size", "M"}}), "colour"},
        {"quenor_shipment_draft_manual_v322",
         with(style, {{"p_shipment_id", id}, {"p_colour", "Navy"}, {"p_colour_slot", 7}, {"p_size", "M\n"},
                      {"p_qty", 1}}),
         "size"},
        {"quenor_shipment_draft_add_v314",
         {{"p_shipment_id", id}, {"p_origin_country", "Sri Lanka\r"}, {"p_barcode", navy_m}, {"p_qty", 1}},
         "origin country"},
        {"quenor_shipment_style_search_v334",
         {{"p_origin_country", "Sri Lanka"}, {"p_search", "H26\x1b"}, {"p_limit", 30}}, "search"},
        {"quenor_shipment_colour_options_v326", {{"p_origin_country", "Sri Lanka"}, {"p_style_code", std::string("H26002\0", 7)}},
         "style code"},
    };
    for (const auto& c : cases)
        expect_refusal(cloud.rpc(ship(), c.fn, c.args), 400,
                       "The " + c.field + " may not contain control characters (such as NUL, tab or a line break).",
                       c.fn + " " + c.args.dump());
    // The same rule holds outside shipments: a scanner session refuses a device name containing
    // NUL.
    expect_refusal(cloud.rpc(w.token(Role::InventoryManager), "quenor_scanner_start_session",
                             {{"p_device_id", "scanner-1"}, {"p_device_name", std::string("Front\0desk", 10)}}),
                   400, "The device name may not contain control characters (such as NUL, tab or a line break).");

    // Nothing changed: two colours, Navy still Navy on the draft line, one piece.
    const json options = cloud.rpc(ship(), "quenor_shipment_colour_options_v326", style).body;
    // Still two colours, slot 1 Black and slot 7 Navy; none of the refused calls saved, renamed or
    // added anything.
    ASSERT_EQ(2u, options["rows"].size());
    EXPECT_EQ("Navy", options["rows"][1]["colour"]);
    const json line = detail(ship(), id)["rows"][0];
    EXPECT_EQ("Navy", line["colour"]);
    EXPECT_EQ(1, line["expected"]);
}

TEST_F(ShipmentFunctions, SampleListsAnswerBeforeSamplesAreBuilt) {
    // With no sample shipment at all, the list still answers 200 with a rows array.
    Reply list = cloud.rpc(ship(), "quenor_sample_shipments_page_v347", {{"p_limit", 500}, {"p_offset", 0}});
    ASSERT_EQ(200, list.status) << list.text;
    EXPECT_TRUE(list.body["rows"].is_array());
    // An unknown sample id answers 404 with the sample wording.
    expect_refusal(cloud.rpc(ship(), "quenor_sample_shipment_detail_v417",
                             {{"p_sample_shipment_id", "00000000-0000-4000-8000-000000000000"}}),
                   404, "Sample shipment not found.");
}

TEST_F(ShipmentFunctions, OwnerSampleListsLeaveOpenSampleDraftsOut) {
    // Fixed ids are used so that the sets below can be compared with them directly.
    const std::string draft = "11111111-1111-4111-8111-111111111111", sent = "22222222-2222-4222-8222-222222222222";
    {
        store::Tx tx(cloud.db().connection(), store::TxMode::Write);
        // The rows are written directly in the table, one building without reference and one
        // dispatched with a reference, so that the test needs no sample scanning.
        tx.exec("INSERT INTO sample_shipments(id, client_id, origin_country, status, reference, created_at,"
                " confirmed_at, dispatched_at) VALUES (?1, ?2, 'Sri Lanka', 'building', NULL,"
                " '2026-09-18T10:00:00.000Z', NULL, NULL), (?3, ?2, 'Sri Lanka', 'dispatched', 'SMP-SL-2026-0001',"
                " '2026-09-17T10:00:00.000Z', '2026-09-17T11:00:00.000Z', '2026-09-17T11:00:00.000Z')",
                {draft, w.buyer_a, sent});
        tx.commit();
    }
    auto ids = [&](const std::string& token) {
        Reply r = cloud.rpc(token, "quenor_sample_shipments_page_v347", {{"p_limit", 500}, {"p_offset", 0}});
        EXPECT_EQ(200, r.status) << r.text;
        std::set<std::string> out;
        for (const auto& row : r.body["rows"]) out.insert(row["id"].get<std::string>());
        return out;
    };
    // Facility and inventory staff see both rows; the owner sees only the dispatched one.
    EXPECT_EQ((std::set<std::string>{draft, sent}), ids(ship()));
    EXPECT_EQ((std::set<std::string>{draft, sent}), ids(w.token(Role::InventoryManager)));
    EXPECT_EQ((std::set<std::string>{sent}), ids(w.token(Role::Owner)));
    // The owner cannot open the draft even by its id, but can open the dispatched shipment and
    // read its reference.
    expect_refusal(cloud.rpc(w.token(Role::Owner), "quenor_sample_shipment_detail_v417",
                             {{"p_sample_shipment_id", draft}}),
                   404, "Sample shipment not found.");
    Reply seen = cloud.rpc(w.token(Role::Owner), "quenor_sample_shipment_detail_v417", {{"p_sample_shipment_id", sent}});
    EXPECT_EQ(200, seen.status) << seen.text;
    EXPECT_EQ("SMP-SL-2026-0001", seen.body.value("reference", ""));
}

}  // namespace

TEST(ShipmentReference, OriginCodeYearAndAtLeastFourDigits) {
    // The number is zero-padded to four digits: 7 becomes 0007.
    EXPECT_EQ("SL-2026-0007", domain::shipment_reference("SL", 2026, 7));
    EXPECT_EQ("BD-2027-0123", domain::shipment_reference("BD", 2027, 123));
    // Numbers above four digits are written out in full, never cut.
    EXPECT_EQ("SL-2026-12345", domain::shipment_reference("SL", 2026, 12345));
}

}  // namespace quenor::testing
