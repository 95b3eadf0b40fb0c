// Contract tests of the sample draft functions: the real server on a temporary database, called
// over HTTP as the SAMPLES page calls it (register a style, save colours, preview, add, scan,
// quantities, confirm).
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "domain/catalogue/ean13.hpp"
#include "domain/catalogue/values.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {
namespace {

using domain::Role;

// A reply with no "message" reads as "", so it fails against any expected sentence. The context
// and the raw reply text are printed to show which call went wrong.
void expect_refusal(const Reply& r, int status, const std::string& message, const std::string& context = "") {
    EXPECT_EQ(status, r.status) << context << " " << r.text;
    EXPECT_EQ(message, r.body.value("message", "")) << context;
}

// Every test starts from a fresh server and world. SetUp registers H26025M for Sri Lanka with
// Black in slot 1 and Navy in slot 7. The tests rely on that: slot 7 previews as Navy, and slot 5
// has no colour.
class SampleDrafts : public ::testing::Test {
protected:
    void SetUp() override {
        w = make_world(cloud);
        // This second shipment-facility account, signed in as ship_b, plays another buyer. The
        // tests use it to show that styles, samples and drafts do not cross between buyers.
        cloud.add_account("ship-b@world.example", "shipment_facility", {"BB"});
        ship_b = cloud.sign_in("ship-b@world.example").access_token;
        ASSERT_EQ(200, register_style(ship(), "H26025M").status);
        ASSERT_EQ(200, save_colour(ship(), "H26025M", "Black", 1).status);
        ASSERT_EQ(200, save_colour(ship(), "H26025M", "Navy", 7).status);
    }

    // The tests treat these two tokens as the same buyer: a group scan lands in the draft the
    // shipment desk opened.
    std::string ship() const { return w.token(Role::ShipmentFacility); }
    std::string group() const { return w.token(Role::Group); }

    // The name defaults to null. A later test shows a style registered without a name is listed as
    // TBC.
    Reply register_style(const std::string& token, const std::string& code, const json& name = nullptr,
                         const std::string& origin = "Sri Lanka") {
        return cloud.rpc(token, "quenor_sample_style_register_v347",
                         {{"p_origin_country", origin}, {"p_style_code", code}, {"p_style_name", name}});
    }
    Reply save_colour(const std::string& token, const std::string& style, const std::string& colour, int slot,
                      const std::string& origin = "Sri Lanka") {
        return cloud.rpc(token, "quenor_shipment_colour_save_v326",
                         {{"p_origin_country", origin}, {"p_style_code", style}, {"p_colour", colour},
                          {"p_colour_slot", slot}});
    }
    // Preview only computes the code and its details. A test below checks that it writes no sku
    // rows.
    Reply preview(const json& slot, const std::string& stage, const std::string& size,
                  const std::string& style = "H26025M", const std::string& origin = "Sri Lanka") {
        return cloud.rpc(ship(), "quenor_sample_sku_preview_v417",
                         {{"p_origin_country", origin}, {"p_style_code", style}, {"p_sample_stage", stage},
                          {"p_size", size}, {"p_colour_slot", slot}});
    }
    // The draft and the quantity are json so a test can send null or an out-of-range number. A
    // null draft means the server picks or opens the buyer's building draft itself.
    Reply add(const std::string& token, const json& draft, int slot, const std::string& stage,
              const std::string& size, const json& qty, const std::string& style = "H26025M") {
        return cloud.rpc(token, "quenor_sample_shipment_draft_add_v417",
                         {{"p_sample_shipment_id", draft}, {"p_origin_country", "Sri Lanka"}, {"p_style_code", style},
                          {"p_colour_slot", slot}, {"p_sample_stage", stage}, {"p_size", size}, {"p_qty", qty}});
    }
    // Each scan adds exactly one piece to the line, so a line added with 2 reads 3 after one scan.
    Reply scan(const std::string& token, const json& draft, const std::string& code,
               const std::string& origin = "Sri Lanka") {
        return cloud.rpc(token, "quenor_sample_shipment_scan_v417",
                         {{"p_sample_shipment_id", draft}, {"p_origin_country", origin}, {"p_code", code},
                          {"p_qty", 1}});
    }
    // The quantity sent replaces the line's quantity rather than adding to it.
    Reply set_qty(const std::string& token, const std::string& draft, const std::string& sku, const json& qty) {
        return cloud.rpc(token, "quenor_sample_shipment_set_qty_v347",
                         {{"p_sample_shipment_id", draft}, {"p_sample_sku", sku}, {"p_qty", qty}});
    }
    // A repeated non-null request id is answered with the first confirmation's reference rather
    // than confirming again.
    Reply confirm(const std::string& draft, const json& request = nullptr) {
        return cloud.rpc(ship(), "quenor_sample_shipment_confirm_v347",
                         {{"p_sample_shipment_id", draft}, {"p_client_request_id", request}});
    }
    // EXPECT is used here because gtest's ASSERT macros only work in functions returning void. On
    // failure this still returns the body, and the caller's indexing then fails.
    json detail(const std::string& id) {
        Reply r = cloud.rpc(ship(), "quenor_sample_shipment_detail_v417", {{"p_sample_shipment_id", id}});
        EXPECT_EQ(200, r.status) << r.text;
        return r.body;
    }
    json page(const std::string& token) {
        Reply r = cloud.rpc(token, "quenor_sample_shipments_page_v347", {{"p_limit", 100}, {"p_offset", 0}});
        EXPECT_EQ(200, r.status) << r.text;
        return r.body["rows"];
    }
    // This reads the database directly, not through the API, so a test can check side effects that
    // no reply shows. The params bind the ?1 placeholders in `sql`.
    std::int64_t count(const std::string& sql, const std::vector<store::Value>& params = {}) {
        store::Tx tx(cloud.db().connection(), store::TxMode::Read);
        // `sql` answers one number; it is read as the scalar subquery it is.
        return tx.query_one("SELECT (" + sql + ") AS n", params)->integer("n");
    }

    // cloud is declared before w, so it already exists when SetUp passes it to make_world.
    TestCloud cloud;
    World w;
    std::string ship_b;
};

TEST_F(SampleDrafts, RegisteringAStyleOnceKeepsItsSpellingAndNamesABlankTbc) {
    // The padding is trimmed and the letters are upper-cased, while the hyphen is kept. That gives
    // "H26-030", the spelling every later match reports.
    Reply first = register_style(ship(), "  h26-030  ");
    ASSERT_EQ(200, first.status) << first.text;
    EXPECT_EQ(true, first.body["new_style"]);
    EXPECT_EQ("H26-030", first.body["style_code"]);
    EXPECT_EQ("", first.body["department"]);
    // The same style in any spelling is found again, from any device of the buyer.
    Reply again = register_style(group(), "H26030", "Knit Polo");
    ASSERT_EQ(200, again.status) << again.text;
    EXPECT_EQ(false, again.body["new_style"]);
    EXPECT_EQ("H26-030", again.body["style_code"]);
    Reply search = cloud.rpc(ship(), "quenor_shipment_style_search_v334",
                             {{"p_origin_country", "Sri Lanka"}, {"p_search", "H26030"}, {"p_limit", 30}});
    ASSERT_EQ(1u, search.body["rows"].size()) << search.text;
    EXPECT_EQ("TBC", search.body["rows"][0]["style_name"]);

    // Nothing but dashes and spaces is left to form a code, so this counts as no style number.
    expect_refusal(register_style(ship(), " -- "), 400, "Enter the development Style Number.");
    expect_refusal(register_style(ship(), "H26031", nullptr, "Canada"), 400,
                   "There are no shipments from Canada. Choose Sri Lanka or Bangladesh.");
    // Another buyer registers its own style of the same code.
    Reply b = register_style(ship_b, "H26030");
    EXPECT_EQ(true, b.body["new_style"]) << b.text;
}

TEST_F(SampleDrafts, SampleEansAreDeterministicAndNeverProductionCodes) {
    Reply fit = preview(7, "fit", "M");
    ASSERT_EQ(200, fit.status) << fit.text;
    const std::string code = fit.body["barcode"];
    // The same arguments previewed twice must give the same code.
    EXPECT_EQ(code, preview(7, "fit", "M").body["barcode"]);
    EXPECT_TRUE(domain::is_valid_ean13(code)) << code;
    EXPECT_EQ(7, domain::barcode_colour_slot(code)) << "the slot is in digits 10-11";
    EXPECT_EQ("24", code.substr(0, 2)) << "in-house range, Sri Lanka fit samples";
    EXPECT_EQ('3', code[11]) << "size M";
    EXPECT_EQ("Navy", fit.body["colour"]);
    EXPECT_EQ(7, fit.body["colour_slot"]);
    EXPECT_EQ("Fit Sample", fit.body["sample_label"]);
    EXPECT_EQ("H26025M", fit.body["style_code"]);
    EXPECT_EQ("M", fit.body["size"]);

    // Every stage, size and slot gives its own code, and none is the production code.
    std::set<std::string> codes;
    // 3 stages × 2 sizes × 2 slots make 12 combinations. The set holding 12 codes proves no two
    // collide.
    for (const char* stage : {"development", "fit", "pre_production"})
        for (const char* size : {"S", "M"})
            for (int slot : {1, 7}) codes.insert(preview(slot, stage, size).body["barcode"].get<std::string>());
    EXPECT_EQ(12u, codes.size());
    // This is the production code for the same style, colour, slot and size. It must differ from
    // every sample code.
    Reply production = cloud.rpc(ship(), "quenor_shipment_manual_preview_v322",
                                 {{"p_origin_country", "Sri Lanka"}, {"p_style_code", "H26025M"},
                                  {"p_colour", "Navy"}, {"p_colour_slot", 7}, {"p_size", "M"}});
    ASSERT_EQ(200, production.status) << production.text;
    EXPECT_FALSE(codes.count(production.body["barcode"].get<std::string>()));
    // The same style at the other origin has other codes.
    ASSERT_EQ(200, register_style(ship(), "H26025M", nullptr, "Bangladesh").status);
    ASSERT_EQ(200, save_colour(ship(), "H26025M", "Navy", 7, "Bangladesh").status);
    Reply bd = preview(7, "fit", "M", "H26025M", "Bangladesh");
    ASSERT_EQ(200, bd.status) << bd.text;
    EXPECT_FALSE(codes.count(bd.body["barcode"].get<std::string>()));
    EXPECT_EQ("27", bd.body["barcode"].get<std::string>().substr(0, 2)) << "Bangladesh fit samples";

    EXPECT_EQ(0, count("SELECT count(*) FROM skus WHERE kind = 'sample'")) << "a preview creates nothing";
    struct Case { json slot; std::string stage, size, message; };
    // Slot 5 fails because SetUp filled only slots 1 and 7. Slots 0 and 97 fall just outside 1–96.
    const Case cases[] = {
        {5, "fit", "M", "Slot 05 of H26025M has no colour."},
        {0, "fit", "M", "Choose Colour Slot 01–96."},
        {97, "fit", "M", "Choose Colour Slot 01–96."},
        {7, "final", "M", "Choose Development Sample, Fit Sample or Pre Production Sample."},
        {7, "fit", "One Size", "Choose a size from XXS to XXXXXL."},
    };
    // Stage and size together label the failing case, for example "fitOne Size".
    for (const auto& c : cases) expect_refusal(preview(c.slot, c.stage, c.size), 400, c.message, c.stage + c.size);
    expect_refusal(preview(7, "fit", "M", "H99999"), 400,
                   "Style H99999 is not registered for Sri Lanka. Use REGISTER / SYNC STYLE first.");
}

TEST_F(SampleDrafts, AddsAndScansFromTwoDevicesBuildOneSharedDraft) {
    // With no draft named and none open, this add opens the draft. Its id is then reused below.
    Reply first = add(ship(), nullptr, 7, "fit", "M", 2);
    ASSERT_EQ(200, first.status) << first.text;
    const std::string id = first.body["sample_shipment_id"];
    const std::string code = first.body["barcode"];
    EXPECT_EQ(2, first.body["quantity"]);
    EXPECT_EQ("Navy", first.body["colour"]);
    EXPECT_EQ("Fit Sample", first.body["sample_label"]);
    EXPECT_EQ(code, preview(7, "fit", "M").body["barcode"]);

    // Group staff on the same buyer, without a draft id, scan into the same draft.
    Reply scanned = scan(group(), nullptr, code);
    ASSERT_EQ(200, scanned.status) << scanned.text;
    EXPECT_EQ(id, scanned.body["sample_shipment_id"]);
    EXPECT_EQ(code, scanned.body["barcode"]);
    EXPECT_EQ("H26025M", scanned.body["style_code"]);
    EXPECT_EQ("Navy", scanned.body["colour"]);
    EXPECT_EQ(3, scanned.body["quantity"]);
    // A second line, slot 01 development S with 1 piece, brings the total to 2 lines and 4 pieces.
    ASSERT_EQ(200, add(ship(), id, 1, "development", "S", 1).status);

    const json rows = page(ship());
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("building", rows[0]["status"]);
    EXPECT_EQ(4, rows[0]["piece_count"]);
    EXPECT_EQ(2, rows[0]["line_count"]);
    const json d = detail(id);
    ASSERT_EQ(2u, d["rows"].size());
    const json& navy = d["rows"][1];  // slot 01 before slot 07
    EXPECT_EQ(code, navy["sample_sku"]);
    EXPECT_EQ(code, navy["barcode"]);
    EXPECT_EQ(7, navy["colour_slot"]);
    EXPECT_EQ("fit", navy["sample_stage"]);
    EXPECT_EQ("FIT", navy["sample_stage_code"]);
    EXPECT_EQ(3, navy["quantity"]);

    // A colour correction of the slot reaches the sample line; the code stays.
    ASSERT_EQ(200, cloud.rpc(ship(), "quenor_shipment_colour_rename_v405",
                             {{"p_origin_country", "Sri Lanka"}, {"p_style_code", "H26025M"},
                              {"p_colour_slot", 7}, {"p_new_colour", "Midnight Blue"}})
                       .status);
    EXPECT_EQ("Midnight Blue", detail(id)["rows"][1]["colour"]);
    EXPECT_EQ(code, detail(id)["rows"][1]["barcode"]);
}

TEST_F(SampleDrafts, ParallelAddsWithoutADraftOpenOneDraft) {
    std::vector<std::thread> devices;
    // replies is sized up front, so each thread writes only its own element and the vector never
    // grows while threads run.
    std::vector<Reply> replies(12);
    for (int i = 0; i < 12; ++i)
        devices.emplace_back([&, i] { replies[i] = add(i % 2 ? group() : ship(), nullptr, 1, "fit", "L", 1); });
    for (auto& t : devices) t.join();
    std::set<std::string> drafts;
    for (const auto& r : replies) {
        ASSERT_EQ(200, r.status) << r.text;
        drafts.insert(r.body["sample_shipment_id"].get<std::string>());
    }
    // One draft, one line of 12 and one building row show that no parallel add opened a second
    // draft or lost a piece.
    EXPECT_EQ(1u, drafts.size());
    EXPECT_EQ(12, detail(*drafts.begin())["rows"][0]["quantity"]);
    EXPECT_EQ(1, count("SELECT count(*) FROM sample_shipments WHERE status = 'building'"));
}

TEST_F(SampleDrafts, BadInputIsRefusedWithASentenceAndChangesNothing) {
    const Reply first = add(ship(), nullptr, 7, "fit", "M", 2);
    const std::string id = first.body["sample_shipment_id"], sample = first.body["barcode"];
    // A production garment of the same style and slot, on a production draft.
    const Reply made = cloud.rpc(ship(), "quenor_shipment_draft_manual_v322",
                                 {{"p_shipment_id", nullptr}, {"p_origin_country", "Sri Lanka"},
                                  {"p_style_code", "H26025M"}, {"p_colour", "Navy"}, {"p_colour_slot", 7},
                                  {"p_size", "M"}, {"p_qty", 1}});
    ASSERT_EQ(200, made.status) << made.text;
    const std::string garment = made.body["barcode"], production_draft = made.body["shipment_id"];
    // Buyer B's own sample and sample draft.
    ASSERT_EQ(200, register_style(ship_b, "B20001").status);
    ASSERT_EQ(200, save_colour(ship_b, "B20001", "Red", 1).status);
    const Reply theirs = add(ship_b, nullptr, 1, "fit", "M", 1, "B20001");
    ASSERT_EQ(200, theirs.status) << theirs.text;
    const std::string their_sample = theirs.body["barcode"], their_draft = theirs.body["sample_shipment_id"];

    struct Case { std::string what; Reply reply; int status; std::string message; };
    // Each Reply is computed while the array is built, so every call runs in order before any
    // check. The state checks after the loop therefore see the effect of all of them.
    const Case cases[] = {
        {"sample into production draft",
         cloud.rpc(ship(), "quenor_shipment_draft_add_v314",
                   {{"p_shipment_id", production_draft}, {"p_origin_country", "Sri Lanka"}, {"p_barcode", sample},
                    {"p_qty", 1}}),
         400, "Barcode " + sample + " is not a registered Sri Lanka SKU for this Buyer."},
        {"production garment into sample draft", scan(ship(), id, garment), 400,
         garment + " is not a registered Sri Lanka sample EAN-13 for this Buyer."},
        {"another buyer's sample", scan(ship(), id, their_sample), 400,
         their_sample + " is not a registered Sri Lanka sample EAN-13 for this Buyer."},
        {"sample of another origin", scan(ship(), id, sample, "Bangladesh"), 400,
         sample + " is not a registered Bangladesh sample EAN-13 for this Buyer."},
        {"not an EAN-13", scan(ship(), id, "12345"), 400, "Invalid EAN-13 sample barcode."},
        {"another buyer's draft (qty)", set_qty(ship(), their_draft, their_sample, 5), 404,
         "Sample shipment not found."},
        {"another buyer's draft (confirm)", confirm(their_draft), 404, "Sample shipment not found."},
        {"quantity below 0", set_qty(ship(), id, sample, -1), 400, "Sample Qty cannot be below 0."},
        {"quantity above a line", set_qty(ship(), id, sample, 1000), 400, "A sample line can hold at most 999 pieces."},
        {"add of 0", add(ship(), id, 7, "fit", "M", 0), 400, "Sample Qty must be at least 1."},
        {"add over a line", add(ship(), id, 7, "fit", "M", 998), 400, "A sample line can hold at most 999 pieces."},
        {"unknown line", set_qty(ship(), id, "2399999990000", 1), 400,
         "Sample 2399999990000 is not on this sample draft."},
    };
    // Another buyer's draft answers 404 rather than 400, so its existence is not revealed.
    for (const auto& c : cases) expect_refusal(c.reply, c.status, c.message, c.what);

    const json d = detail(id);
    ASSERT_EQ(1u, d["rows"].size());
    EXPECT_EQ(2, d["rows"][0]["quantity"]);
    Reply b_detail = cloud.rpc(ship_b, "quenor_sample_shipment_detail_v417", {{"p_sample_shipment_id", their_draft}});
    EXPECT_EQ(1, b_detail.body["rows"][0]["quantity"]) << b_detail.text;
    Reply production = cloud.rpc(ship(), "quenor_shipment_detail_v314", {{"p_shipment_id", production_draft}});
    ASSERT_EQ(1u, production.body["rows"].size());
    EXPECT_EQ(garment, production.body["rows"][0]["barcode"]);
    // None of the refused quantity changes left an audit row.
    EXPECT_EQ(0, count("SELECT count(*) FROM sample_quantity_changes"));

    // Naming another buyer's draft on an add or scan adds to the caller's own draft, never to B's.
    Reply added = add(ship(), their_draft, 7, "fit", "M", 1);
    EXPECT_EQ(id, added.body.value("sample_shipment_id", "")) << added.text;
    Reply scanned = scan(ship(), their_draft, sample);
    EXPECT_EQ(id, scanned.body.value("sample_shipment_id", "")) << scanned.text;
    EXPECT_EQ(4, detail(id)["rows"][0]["quantity"]);
    b_detail = cloud.rpc(ship_b, "quenor_sample_shipment_detail_v417", {{"p_sample_shipment_id", their_draft}});
    EXPECT_EQ(1u, b_detail.body["rows"].size());
    EXPECT_EQ(1, b_detail.body["rows"][0]["quantity"]);
}

TEST_F(SampleDrafts, QuantitiesAreAbsoluteAndZeroEmptiesTheLineWithAnAudit) {
    const Reply first = add(ship(), nullptr, 7, "fit", "M", 2);
    const std::string id = first.body["sample_shipment_id"], sku = first.body["barcode"];
    // Setting 5 on a line of 2 gives 5, not 7, because the value is absolute.
    ASSERT_EQ(200, set_qty(ship(), id, sku, 5).status);
    EXPECT_EQ(5, detail(id)["rows"][0]["quantity"]);
    ASSERT_EQ(200, set_qty(group(), id, sku, 0).status);
    EXPECT_TRUE(detail(id)["rows"].empty());
    // The emptied draft is still listed, with 0 pieces, but it cannot be confirmed.
    EXPECT_EQ(0, page(ship())[0]["piece_count"]);
    expect_refusal(confirm(id), 400, "This sample draft has no pieces to confirm.");

    store::Tx tx(cloud.db().connection(), store::TxMode::Read);
    // quantity_before breaks a tie in created_at. With equal times, the 2→5 row still sorts before
    // the 5→0 row.
    const auto audit = tx.query("SELECT quantity_before, quantity_after FROM sample_quantity_changes"
                                " WHERE sample_shipment_id = ?1 ORDER BY created_at, quantity_before",
                                {id});
    ASSERT_EQ(2u, audit.size());
    EXPECT_EQ(2, audit[0].integer("quantity_before"));
    EXPECT_EQ(5, audit[0].integer("quantity_after"));
    EXPECT_EQ(5, audit[1].integer("quantity_before"));
    EXPECT_EQ(0, audit[1].integer("quantity_after"));
}

TEST_F(SampleDrafts, ConfirmationDispatchesWithAReferenceNotifiesAndMakesNoStock) {
    const Reply first = add(ship(), nullptr, 7, "fit", "M", 2);
    const std::string id = first.body["sample_shipment_id"], code = first.body["barcode"];
    ASSERT_EQ(200, add(ship(), id, 1, "development", "S", 1).status);
    // The production line count is taken before confirming, so it can be compared afterwards.
    const auto production_lines = count("SELECT count(*) FROM shipment_lines");

    Reply c = confirm(id);
    ASSERT_EQ(200, c.status) << c.text;
    const std::string ref = c.body["reference"];
    // In a fresh database the first confirmed Sri Lanka sample shipment is expected to take the
    // sequence 0001.
    EXPECT_TRUE(std::regex_match(ref, std::regex(R"(SMP-SL-20\d\d-0001)"))) << ref;
    EXPECT_EQ("dispatched", c.body["status"]);
    // Confirming also dispatches, in one step, so both times are equal.
    EXPECT_EQ(c.body["confirmed_at"], c.body["dispatched_at"]);
    const json row = page(ship())[0];
    EXPECT_EQ(ref, row["reference"]);
    EXPECT_EQ("dispatched", row["status"]);
    EXPECT_EQ(row["confirmed_at"], row["dispatched_at"]);
    // The owner now sees it (never the open draft).
    EXPECT_EQ(1u, page(w.token(Role::Owner)).size());
    // Confirmation makes one notification for the buyer and one for the owner.
    EXPECT_EQ(2, count("SELECT count(*) FROM notifications WHERE sample_shipment_id = ?1 AND audience IN ('buyer', 'owner')",
                       {id}));
    // Samples are never stock: nothing reached the production manifests, and the sample code
    // still cannot be added to a garment draft.
    EXPECT_EQ(production_lines, count("SELECT count(*) FROM shipment_lines"));
    expect_refusal(cloud.rpc(ship(), "quenor_shipment_draft_add_v314",
                             {{"p_shipment_id", nullptr}, {"p_origin_country", "Sri Lanka"}, {"p_barcode", code},
                              {"p_qty", 1}}),
                   400, "Barcode " + code + " is not a registered Sri Lanka SKU for this Buyer.");

    // After confirmation, both confirm and quantity changes are refused with a message naming the
    // reference.
    expect_refusal(confirm(id), 400, "Sample shipment " + ref + " is already confirmed.");
    expect_refusal(set_qty(ship(), id, code, 1), 400, "Sample shipment " + ref + " is already confirmed.");
    // A scan still naming the confirmed shipment opens a new draft.
    Reply next = scan(ship(), id, code);
    ASSERT_EQ(200, next.status) << next.text;
    EXPECT_NE(id, next.body["sample_shipment_id"]);
    EXPECT_EQ(1, next.body["quantity"]);
    // The confirmed shipment still holds 2 + 1 = 3 pieces, so the scan went only to the new draft.
    EXPECT_EQ(3, detail(id)["rows"][0]["quantity"].get<int>() + detail(id)["rows"][1]["quantity"].get<int>());
}

TEST_F(SampleDrafts, ConfirmationNeedsAColourOnEveryLineAndAnswersARepeatedRequestOnce) {
    const Reply first = add(ship(), nullptr, 7, "fit", "M", 1);
    const std::string id = first.body["sample_shipment_id"];
    {
        // A line made before samples carried colours.
        store::Tx tx(cloud.db().connection(), store::TxMode::Write);
        tx.exec("INSERT INTO sample_shipment_lines(sample_shipment_id, sample_sku, style_code, style_key, sample_stage,"
                " size, quantity, created_at, updated_at) VALUES (?1, 'OLD-1', 'H26025M', 'H26025M', 'fit', 'S', 1,"
                " '2026-01-02T00:00:00.000Z', '2026-01-02T00:00:00.000Z')",
                {id});
        tx.commit();
    }
    expect_refusal(confirm(id, "req-1"), 400, "Every sample line must have a colour before confirmation.");
    // Setting the colourless line to 0 removes it, which lets the confirmation through.
    ASSERT_EQ(200, set_qty(ship(), id, "OLD-1", 0).status);

    Reply once = confirm(id, "req-1");
    ASSERT_EQ(200, once.status) << once.text;
    // The repeated request id returns the same reference. It makes no second reference and no
    // extra notifications beyond the first two.
    Reply twice = confirm(id, "req-1");
    ASSERT_EQ(200, twice.status) << twice.text;
    EXPECT_EQ(once.body["reference"], twice.body["reference"]);
    EXPECT_EQ(1, count("SELECT count(*) FROM sample_shipments WHERE reference IS NOT NULL"));
    EXPECT_EQ(2, count("SELECT count(*) FROM notifications WHERE sample_shipment_id = ?1", {id}));
}

TEST_F(SampleDrafts, OnlyTheShipmentDeskBuildsSamples) {
    // These roles get the generic 403. The role name labels each failure.
    for (Role r : {Role::Owner, Role::InventoryManager, Role::Buyer, Role::SalesErp})
        expect_refusal(add(w.token(r), nullptr, 7, "fit", "M", 1), 403, "Not permitted for this account.",
                       domain::role_name(r));
    // A fabric sign-in gets its own 403 message, which tells the user to leave Fabric Inventory.
    expect_refusal(add(w.token(Role::Fabric), nullptr, 7, "fit", "M", 1), 403,
                   "This sign-in is for Fabric Inventory only. Leave Fabric Inventory to use the other workspaces.",
                   "fabric sign-in");
    // None of the refused adds opened a draft.
    EXPECT_EQ(0, count("SELECT count(*) FROM sample_shipments"));
}

}  // namespace
}  // namespace quenor::testing
