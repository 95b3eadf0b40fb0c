// Twenty devices scanning the same garment into one shared draft at once: every add is answered
// 200 (none refused for meeting another), and the line, the draft's kept totals and the answers
// agree with the pieces sent. On PostgreSQL the adds wait for each other on the draft's row
// rather than failing serialization; on SQLite they take turns.
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "domain/catalogue/colour_slots.hpp"
#include "domain/catalogue/style_registry.hpp"
#include "domain/identity/origins.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {
namespace {

using domain::Role;

TEST(DraftBurst, TwentyDevicesAddingOneGarmentAreAllAnsweredAndCountedExactly) {
    TestCloud cloud(std::map<std::string, std::string>{{"QUENOR_CLOUD_THREADS", "8"}});
    World w = make_world(cloud);
    std::string barcode;
    {
        store::Tx tx(cloud.db().connection(), store::TxMode::Write);
        domain::StyleInput input{"Sri Lanka", "H26002", "Tee", "Knit", 2026, "PO-1", 2400, 950};
        domain::upsert_style(tx, w.buyer_a, input, "import");
        domain::save_colour(tx, domain::Actor{w.buyer_a, ""}, domain::require_origin("Sri Lanka"), "H26002", "Navy", 1);
        barcode = domain::ensure_style_skus(tx, w.buyer_a, "Sri Lanka", "H26002", {3}).at(0);
        tx.commit();
    }
    constexpr int kDevices = 20, kAddsEach = 15;
    std::atomic<int> answered{0};
    std::vector<std::string> failures(kDevices);
    std::vector<std::int64_t> highest(kDevices, 0);
    std::vector<std::thread> devices;
    for (int d = 0; d < kDevices; ++d)
        devices.emplace_back([&, d] {
            for (int i = 0; i < kAddsEach; ++i) {
                Reply r = cloud.rpc(w.token(Role::ShipmentFacility), "quenor_shipment_draft_add_v314",
                                    {{"p_shipment_id", nullptr},
                                     {"p_origin_country", "Sri Lanka"},
                                     {"p_barcode", barcode},
                                     {"p_qty", 1}});
                if (r.status != 200) {
                    failures[d] = std::to_string(r.status) + " " + r.text;
                    return;
                }
                ++answered;
                highest[d] = std::max<std::int64_t>(highest[d], r.body["totals"]["pieces"].get<std::int64_t>());
            }
        });
    for (auto& t : devices) t.join();
    for (int d = 0; d < kDevices; ++d) EXPECT_EQ(failures[d], "") << "device " << d;
    EXPECT_EQ(answered.load(), kDevices * kAddsEach);
    EXPECT_EQ(*std::max_element(highest.begin(), highest.end()), kDevices * kAddsEach)
        << "the last add answers every piece";

    store::Tx tx(cloud.db().connection(), store::TxMode::Read);
    const auto draft = tx.query_one(
        "SELECT s.total_expected AS total, s.total_lines AS lines, l.expected AS line FROM shipments s"
        " JOIN shipment_lines l ON l.shipment_id = s.id WHERE s.client_id = ?1 AND s.status = 'building'",
        {w.buyer_a});
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->integer("line"), kDevices * kAddsEach);
    EXPECT_EQ(draft->integer("total"), kDevices * kAddsEach);
    EXPECT_EQ(draft->integer("lines"), 1);
}

}  // namespace
}  // namespace quenor::testing
