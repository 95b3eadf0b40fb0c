// Contract tests of adds sent with an event id (production scan and manual add, sample add and
// scan): a resend of an event the cloud already added answers the first answer and adds nothing,
// whatever happened to the draft since; the same id from another account is refused; a refused
// add records nothing; an add sent without an id adds every time, as before.
#include <functional>
#include <gtest/gtest.h>

#include "domain/catalogue/colour_slots.hpp"
#include "domain/catalogue/style_registry.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {
namespace {

using domain::Role;

// One kind of add: its function, valid arguments for one piece of a given code, and how its
// draft is read back (detail function, draft id in the answer, line quantity field).
struct AddKind {
    std::string name, function;
    std::function<json()> args;
    std::string draft_field, detail_function, detail_param, qty_field;
};

class AddEvents : public ::testing::Test {
protected:
    void SetUp() override {
        w = make_world(cloud);
        cloud.add_account("ship-a2@world.example", "shipment_facility", {"BA"});
        second = cloud.sign_in("ship-a2@world.example").access_token;
        store::Tx tx(cloud.db().connection(), store::TxMode::Write);
        domain::StyleInput input;
        input.origin_country = "Sri Lanka";
        input.style_code = "H26002";
        input.year = 2026;
        domain::upsert_style(tx, w.buyer_a, input, "import");
        domain::save_colour(tx, domain::Actor{w.buyer_a, "", {}}, domain::require_origin("Sri Lanka"), "H26002", "Navy",
                            7);
        production = domain::ensure_style_skus(tx, w.buyer_a, "Sri Lanka", "H26002", {2, 3});  // S, M
        tx.commit();
        // A sample SKU to scan: added once (without an id) to the open sample draft.
        Reply s = cloud.rpc(token(), "quenor_sample_shipment_draft_add_v417", sample_choice("M"));
        ASSERT_EQ(200, s.status) << s.text;
        sample = s.body["sample_sku"];
    }

    std::string token() const { return w.token(Role::ShipmentFacility); }

    static json sample_choice(const std::string& size) {
        return {{"p_origin_country", "Sri Lanka"}, {"p_style_code", "H26002"}, {"p_colour_slot", 7},
                {"p_sample_stage", "fit"},         {"p_size", size},           {"p_qty", 1}};
    }

    std::vector<AddKind> kinds() const {
        const std::string scan_code = production[0], sample_code = sample;
        return {
            {"production scan", "quenor_shipment_draft_add_v314",
             [=]() {
                 return json{{"p_origin_country", "Sri Lanka"}, {"p_barcode", scan_code}, {"p_qty", 1}};
             },
             "shipment_id", "quenor_shipment_detail_v314", "p_shipment_id", "expected"},
            {"manual add", "quenor_shipment_draft_manual_v322",
             []() {
                 return json{{"p_origin_country", "Sri Lanka"},
                             {"p_style_code", "H26002"},
                             {"p_colour", "Navy"},
                             {"p_colour_slot", 7},
                             {"p_size", "M"},
                             {"p_qty", 3}};
             },
             "shipment_id", "quenor_shipment_detail_v314", "p_shipment_id", "expected"},
            {"sample add", "quenor_sample_shipment_draft_add_v417", []() { return sample_choice("L"); },
             "sample_shipment_id", "quenor_sample_shipment_detail_v417", "p_sample_shipment_id", "quantity"},
            {"sample scan", "quenor_sample_shipment_scan_v417",
             [=]() {
                 return json{{"p_origin_country", "Sri Lanka"}, {"p_code", sample_code}};
             },
             "sample_shipment_id", "quenor_sample_shipment_detail_v417", "p_sample_shipment_id", "quantity"},
        };
    }

    Reply send(const AddKind& k, const std::string& who, const json& event_id) {
        json args = k.args();
        if (!event_id.is_null()) args["p_event_id"] = event_id;
        return cloud.rpc(who, k.function, args);
    }

    // Pieces on the kind's open draft.
    std::int64_t pieces(const AddKind& k, const std::string& draft) {
        Reply d = cloud.rpc(token(), k.detail_function, {{k.detail_param, draft}});
        EXPECT_EQ(200, d.status) << d.text;
        std::int64_t n = 0;
        for (const auto& row : d.body["rows"]) n += row[k.qty_field].get<std::int64_t>();
        return n;
    }

    // An answer without the lines other devices changed (a resend does not carry them).
    static json without_changes(json answer) {
        answer.erase("changes");
        answer.erase("changes_complete");
        return answer;
    }

    TestCloud cloud;
    World w;
    std::string second, sample;
    std::vector<std::string> production;
};

TEST_F(AddEvents, AResentEventAnswersTheFirstAnswerAndAddsNothing) {
    int n = 0;
    for (const AddKind& k : kinds()) {
        const std::string event = "a0000000-0000-4000-8000-00000000000" + std::to_string(++n);
        Reply first = send(k, token(), event);
        ASSERT_EQ(200, first.status) << k.name << ": " << first.text;
        const std::string draft = first.body[k.draft_field];
        const std::int64_t after_first = pieces(k, draft);
        // Another device adds the same piece meanwhile: the line moves on.
        ASSERT_EQ(200, send(k, second, nullptr).status) << k.name;
        Reply again = send(k, token(), event);
        ASSERT_EQ(200, again.status) << k.name << ": " << again.text;
        EXPECT_EQ(without_changes(first.body), without_changes(again.body))
            << k.name << ": the first answer, as it was";
        EXPECT_EQ(false, again.body.value("changes_complete", true)) << k.name << ": the page reads the draft";
        Reply third = send(k, token(), event);
        EXPECT_EQ(again.body, third.body) << k.name;
        EXPECT_EQ(after_first + k.args().value("p_qty", 1), pieces(k, draft))
            << k.name << ": the other device's add only";
    }
}

TEST_F(AddEvents, TheSameIdFromAnotherAccountIsRefusedAndAddsNothing) {
    int n = 0;
    for (const AddKind& k : kinds()) {
        const std::string event = "b0000000-0000-4000-8000-00000000000" + std::to_string(++n);
        Reply first = send(k, token(), event);
        ASSERT_EQ(200, first.status) << k.name << ": " << first.text;
        const std::string draft = first.body[k.draft_field];
        const std::int64_t before = pieces(k, draft);
        Reply other = send(k, second, event);
        EXPECT_EQ(400, other.status) << k.name;
        EXPECT_EQ("Scan event " + event + " was already recorded by another account.", other.body.value("message", ""))
            << k.name;
        EXPECT_EQ(other.text.find(draft), std::string::npos) << k.name << ": the first answer is not shown";
        EXPECT_EQ(before, pieces(k, draft)) << k.name;
    }
}

TEST_F(AddEvents, ARefusedAddRecordsNothingAndAnAddWithoutAnIdAddsEveryTime) {
    const std::string event = "c0000000-0000-4000-8000-000000000001";
    Reply refused =
        cloud.rpc(token(), "quenor_shipment_draft_add_v314",
                  {{"p_origin_country", "Sri Lanka"}, {"p_barcode", "4006381333931"}, {"p_event_id", event}});
    EXPECT_EQ(400, refused.status) << refused.text;
    // The same id with a garment the cloud takes is a new event: it adds.
    Reply taken = cloud.rpc(token(), "quenor_shipment_draft_add_v314",
                            {{"p_origin_country", "Sri Lanka"}, {"p_barcode", production[1]}, {"p_event_id", event}});
    ASSERT_EQ(200, taken.status) << taken.text;
    EXPECT_EQ(1, taken.body["quantity"]);
    for (const json& none : {json(nullptr), json(""), json("   ")}) {
        Reply r = cloud.rpc(token(), "quenor_shipment_draft_add_v314",
                            {{"p_origin_country", "Sri Lanka"}, {"p_barcode", production[1]}, {"p_event_id", none}});
        ASSERT_EQ(200, r.status) << r.text;
    }
    Reply last = cloud.rpc(token(), "quenor_shipment_draft_add_v314",
                           {{"p_origin_country", "Sri Lanka"}, {"p_barcode", production[1]}});
    EXPECT_EQ(5, last.body["quantity"]) << "an add without an event id (null, blank or omitted) adds every time";
}

}  // namespace
}  // namespace quenor::testing
