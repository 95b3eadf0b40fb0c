// Several receiving desks on one shipment: a receive scan that sends the `read_at` of the last
// answer its desk drew (`receiving_read_at` in the scan event) gets back, besides its own line,
// every line changed since then (less a fixed margin), so each desk sees the other desks' pieces
// after its next scan with no second call; a gap that is unknown or holds too many changed lines
// asks the desk to read the shipment again. The real server on a temporary database, over HTTP.
#include <gtest/gtest.h>
#include <set>

#include "core/clock.hpp"
#include "domain/catalogue/colour_slots.hpp"
#include "domain/catalogue/style_registry.hpp"
#include "domain/identity/origins.hpp"
#include "domain/inventory/receiving.hpp"
#include "domain/shipments/colour_changes.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {
namespace {

using domain::Role;

constexpr int kColours = 11;  // slots 1..11, sizes 0..9: more SKUs than one answer may carry

// Style H26002 in kColours colours and all ten sizes; barcodes by slot, then size.
std::vector<std::string> seed_style(TestCloud& cloud, const std::string& client_id) {
    store::Tx tx(cloud.db().connection(), store::TxMode::Write);
    domain::StyleInput input;
    input.origin_country = "Sri Lanka";
    input.style_code = "H26002";
    input.year = 2026;
    domain::upsert_style(tx, client_id, input, "import");
    for (int slot = 1; slot <= kColours; ++slot)
        domain::save_colour(tx, domain::Actor{client_id, ""}, domain::require_origin("Sri Lanka"), "H26002",
                            "Colour " + std::to_string(slot), slot);
    auto barcodes = domain::ensure_style_skus(tx, client_id, "Sri Lanka", "H26002", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    tx.commit();
    return barcodes;
}

class ReceivingChanges : public ::testing::Test {
protected:
    void SetUp() override {
        w = make_world(cloud);
        skus = seed_style(cloud, w.buyer_a);
        dispatch({skus[0], skus[1], skus[2]});
        desk_a = start_session("mobile-desk-a");
        desk_b = start_session("mobile-desk-b");
    }

    // Confirms a shipment of two pieces of each barcode; its lines then look as if written an
    // hour ago, as a manifest confirmed at the origin does when it arrives.
    void dispatch(const std::vector<std::string>& barcodes) {
        const std::string ship = w.token(Role::ShipmentFacility);
        for (const auto& barcode : barcodes) {
            Reply r = cloud.rpc(
                ship, "quenor_shipment_draft_add_v314",
                {{"p_shipment_id", nullptr}, {"p_origin_country", "Sri Lanka"}, {"p_barcode", barcode}, {"p_qty", 2}});
            ASSERT_EQ(200, r.status) << r.text;
            shipment_id = r.body.value("shipment_id", "");
        }
        Reply d = cloud.rpc(ship, "quenor_shipment_dispatch_v314", {{"p_shipment_id", shipment_id}});
        ASSERT_EQ(200, d.status) << d.text;
        reference = d.body.value("reference", "");
        stamp_lines(iso_from_epoch_ms(now_ms() - 3'600'000));
    }

    static std::int64_t now_ms() { return *epoch_ms_from_iso(now_iso()); }

    // Sets when lines of the shipment last changed (all of them when `barcode` is empty).
    void stamp_lines(const std::string& at, const std::string& barcode = "") {
        store::Tx tx(cloud.db().connection(), store::TxMode::Write);
        tx.exec("UPDATE shipment_lines SET updated_at = ?1 WHERE shipment_id = ?2 AND (?3 = '' OR barcode = ?3)",
                {at, shipment_id, barcode});
        tx.commit();
    }

    std::string start_session(const std::string& device) {
        Reply r = cloud.rpc(w.token(Role::InventoryManager), "quenor_scanner_start_session", {{"p_device_id", device}});
        EXPECT_EQ(200, r.status) << r.text;
        return r.body.value("session_id", "");
    }

    std::string detail_read_at() {
        Reply r =
            cloud.rpc(w.token(Role::InventoryManager), "quenor_shipment_detail_v314", {{"p_shipment_id", shipment_id}});
        EXPECT_EQ(200, r.status) << r.text;
        return r.body.value("read_at", "");
    }

    // One receive scan on `session`; with `read_at`, the desk asks for the lines changed since.
    json receive(const std::string& session, const std::string& barcode, const json& read_at = nullptr) {
        json event = {{"event_id", "e9100000-0000-4000-8000-" + std::to_string(100000000000 + ++events)},
                      {"barcode", barcode},
                      {"delta", 1},
                      {"physical_scans", 1},
                      {"operation", "receive_shipment"},
                      {"reference", reference},
                      {"location_id", nullptr}};
        if (!read_at.is_null()) event["receiving_read_at"] = read_at;
        Reply r = cloud.rpc(w.token(Role::InventoryManager), "quenor_scanner_scan_batch",
                            {{"p_session_id", session}, {"p_device_id", "mobile"}, {"p_events", json::array({event})}});
        EXPECT_EQ(200, r.status) << r.text;
        return r.body.is_array() && !r.body.empty() ? r.body[0] : json::object();
    }

    // The received count of each changed line, by barcode.
    static std::map<std::string, std::int64_t> changed(const json& record) {
        std::map<std::string, std::int64_t> out;
        for (const auto& l : record.value("changes", json::array()))
            out[l.value("barcode", "")] = l.value("received", -1);
        return out;
    }

    TestCloud cloud;
    World w;
    std::vector<std::string> skus;
    std::string shipment_id, reference, desk_a, desk_b;
    int events = 0;
};

TEST_F(ReceivingChanges, AnotherDesksPiecesComeWithTheNextScanAndEachDeskSeesTheOthers) {
    const std::string a_read = detail_read_at(), b_read = detail_read_at();
    ASSERT_TRUE(epoch_ms_from_iso(a_read)) << a_read;

    json b1 = receive(desk_b, skus[1], b_read);
    ASSERT_EQ(b1.value("changes_complete", false), true) << b1.dump();
    EXPECT_EQ(changed(b1), (std::map<std::string, std::int64_t>{{skus[1], 1}}));
    receive(desk_b, skus[1], b1["read_at"]);

    // Desk A's scan answers its own line and desk B's two pieces; the line nobody touched stays out.
    json a1 = receive(desk_a, skus[0], a_read);
    EXPECT_EQ(a1["line"]["received"], 1);
    ASSERT_EQ(a1.value("changes_complete", false), true) << a1.dump();
    EXPECT_EQ(changed(a1), (std::map<std::string, std::int64_t>{{skus[0], 1}, {skus[1], 2}}));
    const json m = [&] {
        for (const auto& l : a1["changes"])
            if (l["barcode"] == skus[1]) return l;
        return json();
    }();
    EXPECT_EQ(m["expected"], 2);
    EXPECT_EQ(m["missing"], 0);
    EXPECT_EQ(m["over"], 0);
    EXPECT_EQ(m["size"], "XS");
    EXPECT_EQ(m["colour"], "Colour 1");
    EXPECT_FALSE(m.value("sort_key", "").empty());

    // And desk B, whose next scan is an extra, sees desk A's piece.
    json b2 = receive(desk_b, skus[20], b1["read_at"]);
    ASSERT_EQ(b2.value("changes_complete", false), true) << b2.dump();
    EXPECT_EQ(changed(b2)[skus[0]], 1);
    EXPECT_EQ(changed(b2)[skus[20]], 1);
    EXPECT_GE(b2.value("read_at", ""), b1.value("read_at", ""));

    // A scan that does not ask answers as it always did.
    json plain = receive(desk_a, skus[0]);
    EXPECT_EQ(plain["line"]["received"], 2);
    EXPECT_FALSE(plain.contains("changes"));
    EXPECT_FALSE(plain.contains("changes_complete"));
}

TEST_F(ReceivingChanges, TheWindowReachesBackTheMarginBeforeTheDesksLastReadAndNoFurther) {
    const std::string read_at = detail_read_at();
    const std::int64_t seen = *epoch_ms_from_iso(read_at);
    const std::int64_t margin = domain::kReceivingChangesMarginMs;
    // A line last changed just inside the margin before the read may have become visible after
    // it and comes again; one changed before that was drawn by the read and does not.
    stamp_lines(iso_from_epoch_ms(seen - margin + 1), skus[1]);
    stamp_lines(iso_from_epoch_ms(seen - margin - 1), skus[2]);
    json a = receive(desk_a, skus[0], read_at);
    ASSERT_EQ(a.value("changes_complete", false), true) << a.dump();
    EXPECT_EQ(changed(a), (std::map<std::string, std::int64_t>{{skus[0], 1}, {skus[1], 0}}));
}

TEST_F(ReceivingChanges, AnUnknownGapOrTooManyChangedLinesAsksForAFullRead) {
    const std::string now = now_iso();
    const struct {
        const char* what;
        json read_at;
    } unknown[] = {
        {"not a time", "yesterday"},
        {"another spelling", now.substr(0, 19) + "Z"},
        {"not text", 12345},
        {"ahead of the service's clock by more than the margin",
         iso_from_epoch_ms(now_ms() + domain::kReceivingChangesMarginMs + 60'000)},
    };
    for (const auto& c : unknown) {
        json r = receive(desk_a, skus[0], c.read_at);
        if (!c.read_at.is_string()) {
            EXPECT_FALSE(r.contains("changes")) << c.what;  // not a marker this service gave: ignored
            continue;
        }
        EXPECT_EQ(r.value("changes_complete", true), false) << c.what << ": " << r.dump();
        EXPECT_EQ(r.value("changes", json::array({1})), json::array()) << c.what;
        EXPECT_TRUE(epoch_ms_from_iso(r.value("read_at", ""))) << c.what;  // where the desk's next read starts
    }

    // A shipment with more lines than an answer carries, all changed since the desk's read: the
    // answer stays small and asks for a full read; a desk that has read it since gets its line.
    const std::string before = iso_from_epoch_ms(now_ms() - 60'000);
    std::vector<std::string> many(skus.begin() + 3, skus.begin() + 3 + domain::kMostReceivingChanges + 1);
    dispatch(many);
    stamp_lines(now_iso());
    json gap = receive(desk_a, many[0], before);
    EXPECT_EQ(gap.value("changes_complete", true), false) << gap.dump();
    EXPECT_EQ(gap["changes"], json::array());
    EXPECT_EQ(gap["line"]["received"], 1);
    stamp_lines(iso_from_epoch_ms(now_ms() - 3'600'000));
    json next = receive(desk_a, many[1], detail_read_at());
    EXPECT_EQ(next.value("changes_complete", false), true) << next.dump();
    EXPECT_EQ(changed(next), (std::map<std::string, std::int64_t>{{many[1], 1}}));
}

TEST_F(ReceivingChanges, AColourRenamedElsewhereComesWithTheNextScan) {
    const std::string read_at = detail_read_at();
    {
        store::Tx tx(cloud.db().connection(), store::TxMode::Write);
        domain::rename_colour(tx, domain::Actor{w.buyer_a, ""}, domain::require_origin("Sri Lanka"), "H26002", 1,
                              "Jet Black", "rename");
        tx.commit();
    }
    json a = receive(desk_a, skus[0], read_at);
    ASSERT_EQ(a.value("changes_complete", false), true) << a.dump();
    std::set<std::string> colours;
    for (const auto& l : a["changes"]) colours.insert(l.value("colour", ""));
    EXPECT_EQ(changed(a).size(), 3u);
    EXPECT_EQ(colours, (std::set<std::string>{"Jet Black"}));
}

}  // namespace
}  // namespace quenor::testing
