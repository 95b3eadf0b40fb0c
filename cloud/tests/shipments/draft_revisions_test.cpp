// Contract tests of draft revisions: an add answers what the device draws next (the line, the
// totals and the lines other devices changed since the revision it sent), for production and
// sample drafts alike, and says when the gap is too large to bridge.
#include <gtest/gtest.h>
#include <map>

#include "domain/catalogue/colour_slots.hpp"
#include "domain/catalogue/style_registry.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {
namespace {

using domain::Role;

// The two kinds of draft, driven alike: an add by code, the line key and quantity of a line.
struct DraftKind {
    std::string name, add_function, id_param, code_param, line_key, qty_field, detail_function, detail_param;
};

const DraftKind kProduction{"production", "quenor_shipment_draft_add_v314", "p_shipment_id", "p_barcode", "barcode",
                            "expected",   "quenor_shipment_detail_v314",    "p_shipment_id"};
const DraftKind kSamples{
    "samples",  "quenor_sample_shipment_scan_v417",   "p_sample_shipment_id", "p_code", "sample_sku",
    "quantity", "quenor_sample_shipment_detail_v417", "p_sample_shipment_id"};

std::string id_of(const DraftKind& kind, const json& answer) {
    return answer.value(kind.name == "production" ? "shipment_id" : "sample_shipment_id", "");
}

class DraftRevisions : public ::testing::TestWithParam<DraftKind> {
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
        const auto& origin = domain::require_origin("Sri Lanka");
        domain::save_colour(tx, domain::Actor{w.buyer_a, ""}, origin, "H26002", "Black", 1);
        domain::save_colour(tx, domain::Actor{w.buyer_a, ""}, origin, "H26002", "Navy", 7);
        // Slot-major: black size 2, black size 3, navy size 2, navy size 3; the second code is a navy one.
        const auto made = domain::ensure_style_skus(tx, w.buyer_a, "Sri Lanka", "H26002", {2, 3});
        production = {made[0], made[2], made[1]};
        tx.commit();
        for (const auto& [slot, size] : std::vector<std::pair<int, std::string>>{{1, "M"}, {7, "L"}, {1, "S"}}) {
            Reply r = cloud.rpc(first(), "quenor_sample_shipment_draft_add_v417",
                                {{"p_origin_country", "Sri Lanka"},
                                 {"p_style_code", "H26002"},
                                 {"p_colour_slot", slot},
                                 {"p_sample_stage", "fit"},
                                 {"p_size", size},
                                 {"p_qty", 1}});
            ASSERT_EQ(200, r.status) << r.text;
            samples.push_back(r.body["sample_sku"]);
        }
        // The sample codes now exist on an open sample draft: confirm it so every case starts empty.
        Reply d = cloud.rpc(first(), "quenor_sample_shipments_page_v347", {{"p_limit", 10}});
        ASSERT_EQ(200, cloud
                           .rpc(first(), "quenor_sample_shipment_confirm_v347",
                                {{"p_sample_shipment_id", d.body["rows"][0]["id"]}})
                           .status);
    }

    std::string first() const { return w.token(Role::ShipmentFacility); }
    std::vector<std::string> codes() const { return GetParam().name == "production" ? production : samples; }

    json add(const std::string& token, const std::string& code, const json& draft, const json& since) {
        const DraftKind& k = GetParam();
        Reply r = cloud.rpc(token, k.add_function,
                            {{k.id_param, draft},
                             {"p_origin_country", "Sri Lanka"},
                             {k.code_param, code},
                             {"p_qty", 1},
                             {"p_since_revision", since}});
        EXPECT_EQ(200, r.status) << r.text;
        return r.body;
    }

    json detail(const std::string& id) {
        const DraftKind& k = GetParam();
        Reply r = cloud.rpc(first(), k.detail_function, {{k.detail_param, id}});
        EXPECT_EQ(200, r.status) << r.text;
        return r.body;
    }

    // Line key -> quantity of the lines an answer says changed.
    std::map<std::string, std::int64_t> changed(const json& answer) {
        std::map<std::string, std::int64_t> out;
        for (const auto& l : answer["changes"]) out[l[GetParam().line_key]] = l[GetParam().qty_field];
        return out;
    }

    TestCloud cloud;
    World w;
    std::string second;
    std::vector<std::string> production, samples;
};

TEST_P(DraftRevisions, EachDeviceSeesTheOthersLinesInItsNextAnswer) {
    const auto code = codes();
    // Device 1 opens the draft; device 2 has drawn nothing, so its answer holds every line.
    json a1 = add(first(), code[0], nullptr, nullptr);
    const std::string draft = id_of(GetParam(), a1);
    EXPECT_TRUE(a1["changes_complete"]);
    json b1 = add(second, code[1], nullptr, nullptr);
    EXPECT_EQ(draft, id_of(GetParam(), b1));
    EXPECT_EQ((std::map<std::string, std::int64_t>{{code[0], 1}, {code[1], 1}}), changed(b1));
    EXPECT_GT(b1["revision"].get<std::int64_t>(), a1["revision"].get<std::int64_t>());

    // Device 1 scans again from its revision: its own line and device 2's line, nothing older.
    json a2 = add(first(), code[0], draft, a1["revision"]);
    EXPECT_TRUE(a2["changes_complete"]);
    EXPECT_EQ(a1["revision"], a2["changes_from"]);
    EXPECT_EQ((std::map<std::string, std::int64_t>{{code[0], 2}, {code[1], 1}}), changed(a2));
    EXPECT_EQ(2, a2["line"][GetParam().qty_field]);
    EXPECT_EQ(code[0], a2["line"][GetParam().line_key]);
    EXPECT_EQ((json{{"pieces", 3}, {"lines", 2}}), a2["totals"]);

    // Device 2 from its revision sees only device 1's second scan and its own new line.
    json b2 = add(second, code[2], draft, b1["revision"]);
    EXPECT_EQ((std::map<std::string, std::int64_t>{{code[0], 2}, {code[2], 1}}), changed(b2));

    // The draft read in full carries the same revision and lines ordered by their sort keys.
    json d = detail(draft);
    EXPECT_EQ(b2["revision"], d["revision"]);
    ASSERT_EQ(3u, d["rows"].size());
    for (std::size_t i = 1; i < d["rows"].size(); ++i)
        EXPECT_LT(d["rows"][i - 1]["sort_key"].get<std::string>(), d["rows"][i]["sort_key"].get<std::string>());
    // A line's sort key orders the changed lines as the table orders them.
    for (const auto& row : d["rows"])
        for (const auto& l : b2["changes"])
            if (l[GetParam().line_key] == row[GetParam().line_key]) EXPECT_EQ(row["sort_key"], l["sort_key"]);
}

TEST_P(DraftRevisions, AnEmptiedLineComesWithNothingLeft) {
    const auto code = codes();
    json a1 = add(first(), code[0], nullptr, nullptr);
    add(first(), code[1], id_of(GetParam(), a1), a1["revision"]);
    const std::string draft = id_of(GetParam(), a1);
    const bool prod = GetParam().name == "production";
    Reply set = cloud.rpc(second, prod ? "quenor_shipment_draft_set_qty_v321" : "quenor_sample_shipment_set_qty_v347",
                          prod ? json{{"p_shipment_id", draft}, {"p_barcode", code[1]}, {"p_qty", 0}}
                               : json{{"p_sample_shipment_id", draft}, {"p_sample_sku", code[1]}, {"p_qty", 0}});
    ASSERT_EQ(200, set.status) << set.text;
    json a3 = add(first(), code[0], draft, a1["revision"]);
    EXPECT_EQ((std::map<std::string, std::int64_t>{{code[0], 2}, {code[1], 0}}), changed(a3));
    EXPECT_EQ((json{{"pieces", 2}, {"lines", 1}}), a3["totals"]);
}

TEST_P(DraftRevisions, AGapTooLargeOrUnknownAsksForAFullRead) {
    const auto code = codes();
    json a1 = add(first(), code[0], nullptr, nullptr);
    const std::string draft = id_of(GetParam(), a1);
    struct Case {
        std::string what;
        std::int64_t since;
        std::int64_t jump;  // revisions other devices made meanwhile
        bool complete;
    };
    for (const Case& c : std::vector<Case>{{"the next revision", 0, 0, true},
                                           {"a revision ahead of the draft", 1000, 0, false},
                                           {"a revision far behind", 0, 10'000, false}}) {
        const bool prod = GetParam().name == "production";
        {
            store::Tx tx(cloud.db().connection(), store::TxMode::Write);
            tx.exec(std::string("UPDATE ") + (prod ? "shipments" : "sample_shipments") +
                        " SET revision = revision + ?1 WHERE id = ?2",
                    {c.jump, draft});
            tx.commit();
        }
        const json seen = detail(draft);
        const std::int64_t since = seen["revision"].get<std::int64_t>() + c.since;
        json a = add(first(), code[1], draft, c.jump ? since - c.jump : since);
        EXPECT_EQ(c.complete, a["changes_complete"]) << c.what;
        if (!c.complete) EXPECT_TRUE(a["changes"].empty()) << c.what;
        // The line and the totals come whatever the gap.
        EXPECT_EQ(code[1], a["line"][GetParam().line_key]) << c.what;
        EXPECT_EQ(detail(draft)["rows"].size(), a["totals"]["lines"]) << c.what;
    }
}

TEST_P(DraftRevisions, ARenamedColourReachesTheDevicesShowingItsLines) {
    const auto code = codes();  // code[1] is on colour slot 7
    json a1 = add(first(), code[0], nullptr, nullptr);
    const std::string draft = id_of(GetParam(), a1);
    json b1 = add(second, code[1], draft, nullptr);
    json a2 = add(first(), code[0], draft, a1["revision"]);
    Reply r = cloud.rpc(second, "quenor_shipment_colour_rename_v405",
                        {{"p_origin_country", "Sri Lanka"},
                         {"p_style_code", "H26002"},
                         {"p_colour_slot", 7},
                         {"p_new_colour", "Deep Navy"}});
    ASSERT_EQ(200, r.status) << r.text;
    json a3 = add(first(), code[0], draft, a2["revision"]);
    std::map<std::string, std::string> colours;
    for (const auto& l : a3["changes"]) colours[l[GetParam().line_key]] = l["colour"];
    EXPECT_EQ((std::map<std::string, std::string>{{code[0], "Black"}, {code[1], "Deep Navy"}}), colours);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DraftRevisions, ::testing::Values(kProduction, kSamples),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quenor::testing
