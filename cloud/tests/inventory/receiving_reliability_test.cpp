// Receiving stays exact under load and crashes: 10,000 receive scans of one 2,500-line shipment
// from 4 clients at once, speaking the wire directly, while the service is killed (SIGKILL) and
// started again twice. Every event that gets no answer (or, on PostgreSQL, an answer that nothing
// was changed because of concurrent scans) is sent again with its event id until it is answered,
// and some answered ones are sent again on purpose. Afterwards the received pieces,
// the stock and the movements each equal the number of distinct events, nothing doubled or lost,
// and the database passes its integrity check.
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include "domain/catalogue/colour_slots.hpp"
#include "domain/catalogue/sku_listing.hpp"
#include "domain/catalogue/style_registry.hpp"
#include "domain/identity/origins.hpp"
#include "domain/shipments/shipment_totals.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {
namespace {

using domain::Role;

constexpr int kStyles = 25, kSlots = 10, kSizes = 10;  // 2,500 SKUs, one manifest line each
constexpr int kLines = kStyles * kSlots * kSizes;
constexpr int kPerLine = 4;
constexpr int kEvents = kLines * kPerLine;  // 10,000
constexpr int kClients = 4;
constexpr int kResendEvery = 97;  // an answered event sent again on purpose
const std::string kReference = "SL-2026-9001";

// 2,500 production SKUs of buyer A and one dispatched shipment expecting 4 pieces of each.
std::vector<std::string> seed_shipment(TestCloud& cloud, const std::string& client_id) {
    store::Tx tx(cloud.db().connection(), store::TxMode::Write);
    const auto& origin = domain::require_origin("Sri Lanka");
    std::vector<std::string> barcodes;
    for (int s = 0; s < kStyles; ++s) {
        domain::StyleInput input;
        input.origin_country = "Sri Lanka";
        input.style_code = "R" + std::to_string(26000 + s);
        input.year = 2026;
        domain::upsert_style(tx, client_id, input, "import");
        for (int slot = 1; slot <= kSlots; ++slot)
            domain::save_colour(tx, domain::Actor{client_id, ""}, origin, input.style_code,
                                "Colour " + std::to_string(slot), slot);
        auto made =
            domain::ensure_style_skus(tx, client_id, "Sri Lanka", input.style_code, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        barcodes.insert(barcodes.end(), made.begin(), made.end());
    }
    const std::string id = "5e000000-0000-4000-8000-000000009001", at = "2026-09-18T10:00:00.000Z";
    tx.exec(
        "INSERT INTO shipments(id, client_id, origin_country, status, reference, created_at, confirmed_at,"
        " dispatched_at) VALUES (?1, ?2, 'Sri Lanka', 'dispatched', ?3, ?4, ?4, ?4)",
        {id, client_id, kReference, at});
    tx.exec(
        "INSERT INTO shipment_lines(shipment_id, barcode, expected, received, colour, colour_slot_id, created_at,"
        " updated_at) SELECT ?1, barcode, ?2, 0, colour, colour_slot_id, ?3, ?3 FROM skus WHERE client_id = ?4",
        {id, std::int64_t{kPerLine}, at, client_id});
    domain::recount_shipment_totals(tx, id);
    domain::approve_shipment_skus(tx, id);
    tx.commit();
    return barcodes;
}

// The service of the run: the port clients send to, and a generation that grows with each start.
struct Service {
    std::mutex mu;
    std::condition_variable changed;
    int port = 0;
    int generation = 0;
    int answered = 0;
    int unanswered = 0;  // sends that got no answer and were sent again
    int conflicts = 0;   // sends refused as meeting concurrent ones (nothing changed), sent again
    std::vector<std::string> failures;
};

json receive_event(const std::string& event_id, const std::string& barcode) {
    return {{"event_id", event_id},
            {"barcode", barcode},
            {"delta", 1},
            {"physical_scans", 1},
            {"operation", "receive_shipment"},
            {"reference", kReference},
            {"location_id", nullptr}};
}

// One receiving device: sends its share of the events one at a time, each until it is answered.
void run_client(Service& service, const std::string& key, const std::string& token, const std::string& session,
                const std::vector<std::string>& barcodes, int client) {
    for (int i = client; i < kEvents; i += kClients) {
        // Spread like the random ids devices make, not in one run of neighbouring keys.
        char event_id[40];
        const unsigned long long spread = (static_cast<unsigned long long>(i) * 0x9E3779B97F4A7C15ULL) >> 16;
        std::snprintf(event_id, sizeof event_id, "%08llx-0000-4000-8000-%012d", spread & 0xffffffffULL, i);
        // Every line is hit exactly kPerLine times: 7919 and the line count share no factor.
        const json args = {{"p_session_id", session},
                           {"p_device_id", "mobile-reliability-" + std::to_string(client)},
                           {"p_events", json::array({receive_event(event_id, barcodes[(i * 7919LL) % kLines])})}};
        json first;
        for (int sends = 0; sends < (i % kResendEvery == 0 ? 2 : 1);) {
            int port = 0, generation = 0;
            {
                std::lock_guard lock(service.mu);
                port = service.port;
                generation = service.generation;
            }
            Reply r = rpc_at(port, key, token, "quenor_scanner_scan_batch", args);
            if (r.status == 200) {
                if (sends == 0)
                    first = r.body[0];
                else if (r.body[0]["quantity_after"] != first["quantity_after"] || r.body[0]["event_id"] != event_id) {
                    std::lock_guard lock(service.mu);
                    service.failures.push_back("a resend answered another record: " + r.text);
                }
                ++sends;
                continue;
            }
            // On PostgreSQL a scan that kept meeting concurrent ones is refused as a whole, saying
            // that nothing was changed: like a lost answer, the same event is sent again.
            if (r.status == 400 && r.body.is_object() && r.body.value("code", "") == "QN902") {
                std::lock_guard lock(service.mu);
                ++service.conflicts;
                continue;
            }
            if (r.status > 0 && r.status < 500) {
                std::lock_guard lock(service.mu);
                service.failures.push_back(std::string(event_id) + ": " + r.text);
                return;
            }
            // No answer (the service is down, or died mid-request): wait for the next start, then
            // send the same event again. The bound only caps a wait no restart will end.
            std::unique_lock lock(service.mu);
            ++service.unanswered;
            service.changed.wait_for(lock, std::chrono::milliseconds(200),
                                     [&] { return service.generation != generation; });
        }
        std::lock_guard lock(service.mu);
        ++service.answered;
        service.changed.notify_all();
    }
}

TEST(ReceivingReliability, KilledTwiceUnderFourClientsEveryDistinctEventCountsExactlyOnce) {
    TestCloud cloud;
    World w = make_world(cloud);
    const auto barcodes = seed_shipment(cloud, w.buyer_a);
    ASSERT_EQ(barcodes.size(), static_cast<std::size_t>(kLines));
    const std::string token = w.token(Role::InventoryManager);
    std::vector<std::string> sessions;
    for (int c = 0; c < kClients; ++c) {
        Reply s = cloud.rpc(token, "quenor_scanner_start_session",
                            {{"p_device_id", "mobile-reliability-" + std::to_string(c)}});
        ASSERT_EQ(200, s.status) << s.text;
        sessions.push_back(s.body.value("session_id", ""));
    }

    Service service;
    service.port = cloud.port();
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back(run_client, std::ref(service), cloud.api_key(), token, sessions[c], std::cref(barcodes),
                             c);

    // Kill the service while the clients are busy, at a quarter and at three fifths of the
    // events, and start it again on the same deployment.
    std::vector<std::unique_ptr<TestCloud>> restarted;
    TestCloud* current = &cloud;
    for (int threshold : {kEvents / 4, kEvents * 3 / 5}) {
        {
            std::unique_lock lock(service.mu);
            service.changed.wait(lock, [&] { return service.answered >= threshold || !service.failures.empty(); });
        }
        current->kill_hard();
        restarted.push_back(cloud.another_instance());
        current = restarted.back().get();
        std::lock_guard lock(service.mu);
        service.port = current->port();
        ++service.generation;
        service.changed.notify_all();
    }
    for (auto& t : clients) t.join();
    ASSERT_EQ(service.failures, std::vector<std::string>{});
    ASSERT_EQ(service.answered, kEvents);
    EXPECT_GT(service.unanswered, 0) << "the kills left sends without an answer";
    std::printf("%d sends got no answer and %d were refused as concurrent; each was sent again\n", service.unanswered,
                service.conflicts);

    store::Tx tx(cloud.db().connection(), store::TxMode::Read);
    auto counts = tx.query_one(
        "SELECT count(*) AS movements, count(DISTINCT event_id) AS events,"
        " coalesce(sum(quantity_change), 0) AS moved FROM stock_movements WHERE operation = 'receive_shipment'");
    EXPECT_EQ(counts->integer("movements"), kEvents);
    EXPECT_EQ(counts->integer("events"), kEvents);
    EXPECT_EQ(counts->integer("moved"), kEvents);
    auto lines = tx.query_one(
        "SELECT coalesce(sum(received), 0) AS received, count(CASE WHEN received <> expected THEN 1 END) AS off,"
        " count(*) AS lines FROM shipment_lines l JOIN shipments s ON s.id = l.shipment_id WHERE s.reference = ?1",
        {kReference});
    EXPECT_EQ(lines->integer("received"), kEvents);
    EXPECT_EQ(lines->integer("lines"), kLines);
    EXPECT_EQ(lines->integer("off"), 0) << "every line received exactly its pieces";
    auto stock = tx.query_one(
        "SELECT coalesce(sum(current_qty), 0) AS on_hand, coalesce(sum(received), 0) AS received,"
        " count(CASE WHEN current_qty <> ?1 THEN 1 END) AS off, count(*) AS items FROM stock_items",
        {std::int64_t{kPerLine}});
    EXPECT_EQ(stock->integer("on_hand"), kEvents);
    EXPECT_EQ(stock->integer("received"), kEvents);
    EXPECT_EQ(stock->integer("items"), kLines);
    EXPECT_EQ(stock->integer("off"), 0);
    auto ledger = tx.query_one(
        "SELECT count(*) AS off FROM stock_items i WHERE i.current_qty <>"
        " (SELECT coalesce(sum(m.quantity_change), 0) FROM stock_movements m WHERE m.stock_item_id = i.id)");
    EXPECT_EQ(ledger->integer("off"), 0) << "each item's stock is the sum of its movements";
    if (!testing_postgres()) {
        EXPECT_EQ(tx.query_one("PRAGMA integrity_check")->text("integrity_check"), "ok");
        EXPECT_EQ(tx.query("PRAGMA foreign_key_check").size(), 0u);
    }

    // The wire tells the same: the detail of the shipment as the receiving page loads it.
    Reply d = current->rpc(token, "quenor_shipments_page_v314", {{"p_limit", 5}, {"p_offset", 0}});
    ASSERT_EQ(200, d.status) << d.text;
    for (const auto& s : d.body["rows"])
        if (s["reference"] == kReference) {
            EXPECT_EQ(s["received"], kEvents);
            EXPECT_EQ(s["missing"], 0);
            EXPECT_EQ(s["status"], "receiving");
        }
}

}  // namespace
}  // namespace quenor::testing
