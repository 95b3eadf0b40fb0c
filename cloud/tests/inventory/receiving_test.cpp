// Contract tests of Canada receiving: the receive scan's answer carries what the receiving desk
// draws next (the shipment's status and the line as it is now), extras, closing with its frozen result and
// notifications, what a closed shipment still allows, the size-swap alert a close raises, and a
// close amid a scan batch.
// The real server on a temporary database, called over HTTP as the client calls it.
#include <gtest/gtest.h>
#include <thread>

#include "core/api_error.hpp"
#include "domain/catalogue/colour_slots.hpp"
#include "domain/catalogue/style_registry.hpp"
#include "domain/identity/origins.hpp"
#include "domain/inventory/receiving.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {
namespace {

using domain::Role;

// Style H26002 in Black (slot 1), sizes S, M, L, XL: their barcodes in that order.
std::vector<std::string> seed_style(TestCloud& cloud, const std::string& client_id) {
    store::Tx tx(cloud.db().connection(), store::TxMode::Write);
    domain::StyleInput input;
    input.origin_country = "Sri Lanka";
    input.style_code = "H26002";
    input.year = 2026;
    domain::upsert_style(tx, client_id, input, "import");
    domain::save_colour(tx, domain::Actor{client_id, ""}, domain::require_origin("Sri Lanka"), "H26002", "Black", 1);
    auto barcodes = domain::ensure_style_skus(tx, client_id, "Sri Lanka", "H26002", {2, 3, 4, 5});
    tx.commit();
    return barcodes;
}

class Receiving : public ::testing::Test {
protected:
    void SetUp() override {
        w = make_world(cloud);
        skus = seed_style(cloud, w.buyer_a);
        // S x2, M x3, L x1 expected; XL is a known SKU that is not on the manifest.
        dispatch({{skus[0], 2}, {skus[1], 3}, {skus[2], 1}});
        scanner = start_session();
    }

    void dispatch(const std::vector<std::pair<std::string, int>>& lines) {
        const std::string ship = w.token(Role::ShipmentFacility);
        for (const auto& [barcode, qty] : lines) {
            Reply r = cloud.rpc(ship, "quenor_shipment_draft_add_v314",
                                {{"p_shipment_id", nullptr},
                                 {"p_origin_country", "Sri Lanka"},
                                 {"p_barcode", barcode},
                                 {"p_qty", qty}});
            ASSERT_EQ(200, r.status) << r.text;
            shipment_id = r.body.value("shipment_id", "");
        }
        Reply d = cloud.rpc(ship, "quenor_shipment_dispatch_v314", {{"p_shipment_id", shipment_id}});
        ASSERT_EQ(200, d.status) << d.text;
        reference = d.body.value("reference", "");
    }

    std::string start_session() {
        Reply r = cloud.rpc(w.token(Role::InventoryManager), "quenor_scanner_start_session",
                            {{"p_device_id", "mobile-receiving"}});
        EXPECT_EQ(200, r.status) << r.text;
        return r.body.value("session_id", "");
    }

    Reply receive(const std::string& barcode, const std::string& ref = "") {
        const std::string event_id = "e9000000-0000-4000-8000-" + std::to_string(100000000000 + ++events);
        return cloud.rpc(w.token(Role::InventoryManager), "quenor_scanner_scan_batch",
                         {{"p_session_id", scanner},
                          {"p_device_id", "mobile-receiving"},
                          {"p_events", json::array({{{"event_id", event_id},
                                                     {"barcode", barcode},
                                                     {"delta", 1},
                                                     {"physical_scans", 1},
                                                     {"operation", "receive_shipment"},
                                                     {"reference", ref.empty() ? reference : ref},
                                                     {"location_id", nullptr}}})}});
    }

    Reply close(Role role = Role::InventoryManager) {
        return cloud.rpc(w.token(role), "quenor_shipment_close_v314", {{"p_shipment_id", shipment_id}});
    }

    json detail() {
        Reply r =
            cloud.rpc(w.token(Role::InventoryManager), "quenor_shipment_detail_v314", {{"p_shipment_id", shipment_id}});
        EXPECT_EQ(200, r.status) << r.text;
        return r.body;
    }

    json notices(Role role) {
        Reply r = cloud.rpc(w.token(role), "quenor_notifications_page_v316", {{"p_limit", 50}});
        EXPECT_EQ(200, r.status) << r.text;
        return r.body["rows"];
    }

    // The shipment's kept totals and its lines' pieces, as the lines add them up, both as
    // "expected received missing over lines".
    std::pair<std::string, std::string> totals_and_lines() {
        store::Tx tx(cloud.db().connection(), store::TxMode::Read);
        const auto text = [](const store::Row& r) {
            std::string out;
            for (const char* c : {"expected", "received", "missing", "over", "lines"})
                out += std::to_string(r.integer(c)) + " ";
            return out;
        };
        const auto kept = tx.query_one(
            "SELECT total_expected AS expected, total_received AS received, total_missing AS missing,"
            " total_over AS over, total_lines AS lines FROM shipments WHERE id = ?1",
            {shipment_id});
        const auto summed = tx.query_one(
            "SELECT coalesce(sum(expected), 0) AS expected, coalesce(sum(received), 0) AS received,"
            " coalesce(sum(CASE WHEN expected > received THEN expected - received ELSE 0 END), 0) AS missing,"
            " coalesce(sum(CASE WHEN received > expected THEN received - expected ELSE 0 END), 0) AS over,"
            " count(*) AS lines FROM shipment_lines WHERE shipment_id = ?1",
            {shipment_id});
        return {text(*kept), text(*summed)};
    }

    // Waits until some transaction of this database waits for a row another one locked.
    void wait_for_a_lock_wait() {
        for (;;) {
            store::Tx tx(cloud.db().connection(), store::TxMode::Read);
            if (tx.query_one("SELECT count(*) AS n FROM pg_stat_activity"
                             " WHERE datname = current_database() AND wait_event_type = 'Lock'")
                    ->integer("n") > 0)
                return;
            std::this_thread::yield();
        }
    }

    static bool has_title(const json& rows, const std::string& title) {
        for (const auto& n : rows)
            if (n.value("title", "") == title) return true;
        return false;
    }

    static json figures(std::int64_t expected, std::int64_t received, std::int64_t missing, std::int64_t over) {
        return {{"expected", expected}, {"received", received}, {"missing", missing}, {"over", over}};
    }

    TestCloud cloud;
    World w;
    std::vector<std::string> skus;
    std::string shipment_id, reference, scanner;
    int events = 0;
};

TEST_F(Receiving, EachScanAnswersItsLineAsItIsNowAndAnExtraGetsALineOfItsOwn) {
    Reply first = receive(skus[1]);
    ASSERT_EQ(200, first.status) << first.text;
    const json& m = first.body[0];
    EXPECT_EQ(m["shipment_id"], shipment_id);
    EXPECT_EQ(m["shipment_status"], "receiving");
    EXPECT_EQ(m["line"]["barcode"], skus[1]);
    EXPECT_EQ(m["line"]["size"], "M");
    EXPECT_EQ(m["line"]["colour"], "Black");
    EXPECT_EQ(m["line"]["style_code"], "H26002");
    json line = m["line"];
    line.erase("barcode"), line.erase("size"), line.erase("colour"), line.erase("style_code"), line.erase("sort_key");
    EXPECT_EQ(line, figures(3, 1, 2, 0));

    // The line as it is now: a piece another desk counted on it shows in the next answer.
    const std::string desk = scanner;
    scanner = start_session();
    ASSERT_EQ(200, receive(skus[1]).status);
    scanner = desk;
    Reply again = receive(skus[1]);
    ASSERT_EQ(200, again.status) << again.text;
    EXPECT_EQ(again.body[0]["line"]["received"], 3);
    EXPECT_EQ(again.body[0]["line"]["missing"], 0);
    Reply extra = receive(skus[3]);
    ASSERT_EQ(200, extra.status) << extra.text;
    EXPECT_EQ(extra.body[0]["line"]["size"], "XL");
    EXPECT_EQ(extra.body[0]["line"]["over"], 1);
    EXPECT_EQ(extra.body[0]["line"]["expected"], 0);

    // The detail agrees with what the answers said.
    const json d = detail();
    ASSERT_EQ(d["rows"].size(), 4u);
    EXPECT_EQ(d["rows"][3]["barcode"], skus[3]);
    EXPECT_EQ(d["rows"][3]["over"], 1);
}

TEST_F(Receiving, ClosingFreezesTheResultTellsTheStaffAndLocksTheShipment) {
    for (const auto& b : {skus[0], skus[0], skus[1], skus[3]}) ASSERT_EQ(200, receive(b).status);

    Reply closed = close();
    ASSERT_EQ(200, closed.status) << closed.text;
    EXPECT_EQ(closed.body["status"], "closed");
    EXPECT_EQ(closed.body["variance"], figures(6, 4, 3, 1));
    // L is one short and XL one over: that reads like a mislabelled piece.
    EXPECT_EQ(closed.body["alerts"], json::array({"Possible size swap: H26002 Black L −1 / XL +1."}));
    EXPECT_EQ(detail()["status"], "closed");

    const std::string title = "Receiving closed " + reference;
    EXPECT_TRUE(has_title(notices(Role::InventoryManager), title));
    EXPECT_TRUE(has_title(notices(Role::Owner), title)) << "a variance is the owner's concern too";
    {
        store::Tx tx(cloud.db().connection(), store::TxMode::Read);
        auto rows = tx.query(
            "SELECT barcode, expected, received, missing, extra FROM shipment_variances"
            " WHERE shipment_id = ?1 ORDER BY barcode",
            {shipment_id});
        ASSERT_EQ(rows.size(), 3u) << "M, L and XL differ; S was received exactly";
        auto s = tx.query_one(
            "SELECT closed_expected, closed_received, closed_missing, closed_extra, closed_at"
            " FROM shipments WHERE id = ?1",
            {shipment_id});
        EXPECT_EQ(s->integer("closed_expected"), 6);
        EXPECT_EQ(s->integer("closed_received"), 4);
        EXPECT_EQ(s->integer("closed_missing"), 3);
        EXPECT_EQ(s->integer("closed_extra"), 1);
        EXPECT_FALSE(s->is_null("closed_at"));
    }

    // Nothing changes the closed quantities; a colour rename still goes through.
    Reply scan = receive(skus[1]);
    EXPECT_EQ(400, scan.status);
    EXPECT_EQ(scan.body.value("message", ""), "Shipment " + reference + " is closed. Receiving is locked.");
    Reply removal = cloud.rpc(w.token(Role::InventoryManager), "quenor_shipment_colour_save_v326",
                              {{"p_origin_country", "Sri Lanka"},
                               {"p_style_code", "H26002"},
                               {"p_colour_slot", 1},
                               {"p_colour", "@QUENOR_MANIFEST_REMOVE@" + shipment_id + "|" + skus[1] + "|1"}});
    EXPECT_EQ(400, removal.status);
    EXPECT_EQ(removal.body.value("message", ""), "Closed receiving history cannot be reduced.");
    Reply rename = cloud.rpc(w.token(Role::InventoryManager), "quenor_shipment_colour_save_v326",
                             {{"p_origin_country", "Sri Lanka"},
                              {"p_style_code", "H26002"},
                              {"p_colour_slot", 1},
                              {"p_colour", "@QUENOR_RENAME@Jet Black"}});
    EXPECT_EQ(200, rename.status) << rename.text;
    const json d = detail();
    EXPECT_EQ(d["rows"][0]["colour"], "Jet Black");
    EXPECT_EQ(d["rows"][1]["received"], 1);

    Reply again = close();
    EXPECT_EQ(400, again.status);
    EXPECT_EQ(again.body.value("message", ""), "Shipment " + reference + " is already closed.");
}

TEST_F(Receiving, OnlyAConfirmedShipmentOfTheBuyerCanBeClosedAndOnlyByTheReceivingDesk) {
    Reply sales = close(Role::SalesErp);
    EXPECT_EQ(403, sales.status);
    Reply owner = close(Role::Owner);
    EXPECT_EQ(403, owner.status);

    // An open draft (an add without a confirmation) is refused.
    Reply add = cloud.rpc(
        w.token(Role::ShipmentFacility), "quenor_shipment_draft_add_v314",
        {{"p_shipment_id", nullptr}, {"p_origin_country", "Sri Lanka"}, {"p_barcode", skus[0]}, {"p_qty", 1}});
    ASSERT_EQ(200, add.status) << add.text;
    Reply draft = cloud.rpc(w.token(Role::InventoryManager), "quenor_shipment_close_v314",
                            {{"p_shipment_id", add.body.value("shipment_id", "")}});
    EXPECT_EQ(400, draft.status);
    EXPECT_EQ(draft.body.value("message", ""),
              "This shipment is still a draft. Only a confirmed shipment can be closed.");

    // A shipment closed with nothing received, nothing extra, is still a variance for the owner.
    Reply closed = close(Role::Group);
    ASSERT_EQ(200, closed.status) << closed.text;
    EXPECT_EQ(closed.body["variance"], figures(6, 0, 6, 0));
}

TEST_F(Receiving, AnExactResultTellsOnlyTheReceivingDesk) {
    for (const auto& b : {skus[0], skus[0], skus[1], skus[1], skus[1], skus[2]}) ASSERT_EQ(200, receive(b).status);
    Reply closed = close();
    ASSERT_EQ(200, closed.status) << closed.text;
    EXPECT_EQ(closed.body["variance"], figures(6, 6, 0, 0));
    EXPECT_TRUE(has_title(notices(Role::InventoryManager), "Receiving closed " + reference));
    EXPECT_FALSE(has_title(notices(Role::Owner), "Receiving closed " + reference));
    Reply alerts = cloud.rpc(w.token(Role::InventoryManager), "quenor_inventory_alerts_v316", {{"p_limit", 25}});
    EXPECT_EQ(alerts.body["variance_shipments"], 0);
}

TEST_F(Receiving, AShortSizeMatchedByAnOverSizeOfTheSameColourRaisesASizeSwapAlert) {
    // M: 3 expected, 1 received (-2); L: 1 expected, 3 received (+2); S exact.
    for (const auto& b : {skus[0], skus[0], skus[1], skus[2], skus[2], skus[2]}) ASSERT_EQ(200, receive(b).status);
    Reply closed = close();
    ASSERT_EQ(200, closed.status) << closed.text;
    const std::string alert = "Possible size swap: H26002 Black M −2 / L +2.";
    EXPECT_EQ(closed.body["alerts"], json::array({alert}));

    Reply alerts = cloud.rpc(w.token(Role::InventoryManager), "quenor_inventory_alerts_v316", {{"p_limit", 25}});
    ASSERT_EQ(200, alerts.status) << alerts.text;
    EXPECT_EQ(alerts.body["variance_shipments"], 1);
    ASSERT_EQ(alerts.body["rows"].size(), 1u);
    EXPECT_EQ(alerts.body["rows"][0]["message"], alert);
    EXPECT_EQ(alerts.body["rows"][0]["reference"], reference);
    for (Role r : {Role::InventoryManager, Role::Owner}) EXPECT_TRUE(has_title(notices(r), alert));

    Reply owner_alerts = cloud.rpc(w.token(Role::Owner), "quenor_inventory_alerts_v316", {{"p_limit", 25}});
    EXPECT_EQ(owner_alerts.body["rows"].size(), 1u) << "the owner sees every buyer's alerts";
}

// A scan batch counts its pieces on the lines first and writes the shipment's row last, so that
// batches into one shipment overlap; a close can then come in between. Either the close commits
// first, and the batch is refused whole, or the batch already refers to the shipment's row (a new
// line, a movement), and the close waits for its commit and counts its pieces. On SQLite a write
// never overlaps another one.
TEST_F(Receiving, ACloseAmidAScanBatchRefusesTheBatchWholeOrCountsItsPieces) {
    if (!testing_postgres()) GTEST_SKIP() << "on SQLite a batch and a close never overlap";
    const domain::Actor desk{w.buyer_a, "", {}};
    {
        store::Tx batch(cloud.db().connection(), store::TxMode::LockingWrite);
        domain::ReceivedPieces pieces;
        // Pieces of lines already on the manifest: a new line or a movement refers to the
        // shipment's row, and the close would wait for the batch.
        domain::receive_piece(batch, desk, reference, skus[1], "Black", std::nullopt, pieces);
        domain::receive_piece(batch, desk, reference, skus[0], "Black", std::nullopt, pieces);
        Reply closed = close();
        ASSERT_EQ(200, closed.status) << closed.text;
        EXPECT_EQ(closed.body["variance"], figures(6, 0, 6, 0)) << "the batch's pieces were not committed";
        try {
            domain::count_received_pieces(batch, pieces);
            ADD_FAILURE() << "a batch into a shipment closed meanwhile was counted";
        } catch (const ApiError& e) {
            EXPECT_EQ(e.message(), "Shipment " + reference + " is closed. Receiving is locked.");
        }
    }
    const auto [kept, summed] = totals_and_lines();
    EXPECT_EQ(kept, "6 0 6 0 3 ") << "the refused batch left no piece";
    EXPECT_EQ(summed, kept);

    dispatch({{skus[0], 2}});
    Reply closed;
    {
        store::Tx batch(cloud.db().connection(), store::TxMode::LockingWrite);
        domain::ReceivedPieces pieces;
        domain::receive_piece(batch, desk, reference, skus[0], "Black", std::nullopt, pieces);
        // An extra line refers to the shipment's row, as the batch's movements do: the close waits.
        domain::receive_piece(batch, desk, reference, skus[3], "Black", std::nullopt, pieces);
        std::thread closing([&] { closed = close(); });
        wait_for_a_lock_wait();
        // The batch's own write of the row goes past the waiting close.
        domain::count_received_pieces(batch, pieces);
        batch.commit();
        closing.join();
    }
    ASSERT_EQ(200, closed.status) << closed.text;
    EXPECT_EQ(closed.body["variance"], figures(2, 2, 1, 1)) << "the close counted the batch committed before it";
    const auto [kept_after, summed_after] = totals_and_lines();
    EXPECT_EQ(kept_after, "2 2 1 1 2 ");
    EXPECT_EQ(summed_after, kept_after);
    EXPECT_EQ(detail()["status"], "closed");
}

}  // namespace
}  // namespace quenor::testing
