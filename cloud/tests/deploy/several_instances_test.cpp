// Two instances of the real binary on one PostgreSQL database, nginx in front (round robin, the
// deployment's own config): every rule that holds on one instance holds across them. Several
// instances need a database server, so on SQLite these tests are skipped.
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/clock.hpp"
#include "domain/catalogue/colour_slots.hpp"
#include "domain/catalogue/style_registry.hpp"
#include "domain/catalogue/values.hpp"
#include "domain/files/files.hpp"
#include "domain/identity/origins.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {
namespace {

using domain::Role;

// Production SKUs of one registered style: every slot in every size.
std::vector<std::string> seed_skus(TestCloud& cloud, const std::string& client_id, const std::string& origin,
                                   const std::string& code, int slots, const std::vector<int>& sizes) {
    // Everything is seeded in one write transaction, and the result is the barcode list that
    // ensure_style_skus returns. The steps are a style for the year 2026, then one colour per slot
    // numbered from 1, then SKUs for those slots in the given sizes.
    return store::with_transaction(cloud.db(), store::TxMode::Write, [&](store::Tx& tx) {
        domain::StyleInput input;
        input.origin_country = origin;
        input.style_code = code;
        input.year = 2026;
        domain::upsert_style(tx, client_id, input, "import");
        const domain::Origin& o = domain::require_origin(origin);
        for (int slot = 1; slot <= slots; ++slot)
            domain::save_colour(tx, domain::Actor{client_id, ""}, o, code, "Colour " + std::to_string(slot), slot);
        return domain::ensure_style_skus(tx, client_id, origin, code, sizes);
    });
}

class SeveralInstances : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips before any instance starts. Both instances need one shared server database, which
        // SQLite runs do not give.
        if (!testing_postgres()) GTEST_SKIP() << "several instances share a PostgreSQL database";
        // Both instances get the same database URL, so each sees what the other writes. The world
        // made through a is therefore visible to b too.
        const std::map<std::string, std::string> env = {{"QUENOR_CLOUD_DATABASE_URL", scratch.location()}};
        a = std::make_unique<TestCloud>(env);
        b = std::make_unique<TestCloud>(env);
        w = make_world(*a);
        // The balancer spreads requests over the two instances' ports. Calls made on a or b
        // directly do not go through it.
        balancer = std::make_unique<Balancer>(std::vector<int>{a->port(), b->port()});
    }

    // An add with no draft named, as a device sends it, through nginx.
    Reply add(const std::string& token, const std::string& barcode, const std::string& origin = "Sri Lanka") {
        // Goes to the balancer's port with a's API key, which b must accept as well. A null
        // p_shipment_id leaves the choice of draft to the server.
        return rpc_at(balancer->port(), a->api_key(), token, "quenor_shipment_draft_add_v314",
                      {{"p_shipment_id", nullptr}, {"p_origin_country", origin}, {"p_barcode", barcode}, {"p_qty", 1}});
    }

    // Pieces per barcode on the buyer's open draft for the origin.
    std::map<std::string, std::int64_t> open_draft(const std::string& client_id, const std::string& origin = "Sri Lanka") {
        std::map<std::string, std::int64_t> lines;
        // Reads through a's connection, which shows the state of both instances because the
        // database is shared. Exactly one building draft must exist for the buyer and origin
        // before its lines are read.
        store::Tx tx(a->db().connection(), store::TxMode::Read);
        EXPECT_EQ(1, tx.query_one("SELECT count(*) AS n FROM shipments WHERE client_id = ?1 AND origin_country = ?2"
                                  " AND status = 'building'",
                                  {client_id, origin})
                         ->integer("n"));
        for (const auto& r : tx.query("SELECT l.barcode, l.expected FROM shipment_lines l JOIN shipments s"
                                      " ON s.id = l.shipment_id WHERE s.client_id = ?1 AND s.origin_country = ?2"
                                      " AND s.status = 'building'",
                                      {client_id, origin}))
            lines[r.text("barcode")] = r.integer("expected");
        return lines;
    }

    ScratchDatabase scratch;
    std::unique_ptr<TestCloud> a, b;
    std::unique_ptr<Balancer> balancer;
    World w;
};

TEST_F(SeveralInstances, FortyParallelAddsOfOneBarcodeEndInOneDraftOfForty) {
    const std::string barcode = seed_skus(*a, w.buyer_a, "Sri Lanka", "H26001", 1, {2})[0];
    std::vector<Reply> replies(40);
    std::vector<std::thread> devices;
    for (int i = 0; i < 40; ++i)
        devices.emplace_back([&, i] { replies[i] = add(w.token(i % 2 ? Role::Group : Role::ShipmentFacility), barcode); });
    for (auto& t : devices) t.join();
    std::set<std::string> drafts;
    for (const Reply& r : replies) {
        EXPECT_EQ(200, r.status) << r.text;
        // A reply without shipment_id adds the empty string to the set, so it too breaks the
        // single-draft check.
        drafts.insert(r.body.value("shipment_id", ""));
    }
    EXPECT_EQ(1u, drafts.size()) << "every add found the one open draft";
    // Forty pieces on a single line shows that no add was lost or applied twice across the two
    // instances.
    EXPECT_EQ((std::map<std::string, std::int64_t>{{barcode, 40}}), open_draft(w.buyer_a));
}

// A device whose answer was lost sends the same event again, and the balancer may hand it to the
// other instance, or both copies may be under way at once: the piece is added once.
TEST_F(SeveralInstances, AResentAddReachingTheOtherInstanceAddsNothing) {
    const std::vector<std::string> barcodes = seed_skus(*a, w.buyer_a, "Sri Lanka", "E26001", 1, {2, 3});
    const std::string token = w.token(Role::ShipmentFacility);
    // Sends straight to the chosen instance rather than through the balancer, so the test decides
    // which instance each copy reaches. Every copy carries p_event_id.
    auto add_event = [&](TestCloud& on, const std::string& barcode, const std::string& event_id) {
        return on.rpc(
            token, "quenor_shipment_draft_add_v314",
            {{"p_origin_country", "Sri Lanka"}, {"p_barcode", barcode}, {"p_qty", 1}, {"p_event_id", event_id}});
    };
    const Reply first = add_event(*a, barcodes[0], "d0000000-0000-4000-8000-000000000001");
    ASSERT_EQ(200, first.status) << first.text;
    // The same event id sent to b must come back with a's answer: the same quantity and the same
    // draft.
    const Reply resent = add_event(*b, barcodes[0], "d0000000-0000-4000-8000-000000000001");
    ASSERT_EQ(200, resent.status) << resent.text;
    EXPECT_EQ(first.body["quantity"], resent.body["quantity"]);
    EXPECT_EQ(first.body["shipment_id"], resent.body["shipment_id"]);

    // Eight copies of one new event sent together, half to each instance.
    std::vector<Reply> replies(8);
    std::vector<std::thread> copies;
    // Eight copies of one new event id run at once, even indexes on a and odd ones on b.
    for (int i = 0; i < 8; ++i)
        copies.emplace_back(
            [&, i] { replies[i] = add_event(i % 2 ? *b : *a, barcodes[1], "d0000000-0000-4000-8000-000000000002"); });
    for (auto& t : copies) t.join();
    for (const Reply& r : replies) {
        ASSERT_EQ(200, r.status) << r.text;
        EXPECT_EQ(1, r.body["quantity"]) << "every copy is answered with the one add";
    }
    // One piece per barcode: the first event and the eight copies of the second are each counted
    // once.
    EXPECT_EQ((std::map<std::string, std::int64_t>{{barcodes[0], 1}, {barcodes[1], 1}}), open_draft(w.buyer_a));
}

TEST_F(SeveralInstances, ARefreshTokenReusedOnTheOtherInstanceAfterTheGraceEndsTheSession) {
    const Session s = a->sign_in(w.email.at(Role::Buyer));
    const Reply second = a->refresh_grant(s.refresh_token);
    ASSERT_EQ(200, second.status) << second.text;
    // Two rotations on a leave the first token two steps stale and the third one current.
    const Reply third = a->refresh_grant(second.body["refresh_token"]);
    ASSERT_EQ(200, third.status) << third.text;
    // The first token was rotated long ago: past the grace in which parallel renewals share a pair.
    store::with_transaction(a->db(), store::TxMode::Write, [](store::Tx& tx) {
        // Moves every rotation time back by 3600, so reusing the first token falls outside the
        // grace window.
        tx.exec("UPDATE refresh_tokens SET rotated_at = rotated_at - 3600 WHERE rotated_at IS NOT NULL");
    });
    // The reuse is tried on b, which did no rotating, so its refusal must come from the shared
    // state.
    const Reply reuse = b->refresh_grant(s.refresh_token);
    EXPECT_EQ(400, reuse.status);
    EXPECT_EQ("refresh_token_already_used", reuse.body.value("error_code", "")) << reuse.text;
    // The token that was current is refused as well, because reusing an old token ended the whole
    // session.
    const Reply current = a->refresh_grant(third.body["refresh_token"]);
    EXPECT_EQ(400, current.status) << "the whole session ended, on every instance: " << current.text;
    EXPECT_EQ("refresh_token_not_found", current.body.value("error_code", ""));
}

TEST_F(SeveralInstances, AVerifyLinkUsedOnOneInstanceIsRefusedOnTheOther) {
    // The one-click call returns a token_hash. The same verify body is then sent to a and to b in
    // turn.
    const Reply click = a->function(w.token(Role::InventoryManager), "quenor-vantle-staff-one-click",
                                    R"({"workspace":"inventory_manager"})");
    ASSERT_EQ(200, click.status) << click.text;
    const json body = {{"type", "email"}, {"token_hash", click.body["token_hash"]}};
    EXPECT_EQ(200, a->post_json("/auth/v1/verify", body).status);
    const Reply again = b->post_json("/auth/v1/verify", body);
    // The second use, on b, gets 403 otp_expired, so a used link is spent for every instance.
    EXPECT_EQ(403, again.status) << again.text;
    EXPECT_EQ("otp_expired", again.body.value("error_code", ""));
}

TEST_F(SeveralInstances, ParallelDispatchesOnBothInstancesGetDistinctReferences) {
    // A second shipment facility account, so that dispatches run for two buyers.
    a->add_account("ship-b@world.example", "shipment_facility", {"BB"});
    const std::string ship_b = a->sign_in("ship-b@world.example").access_token;
    struct Draft {
        std::string token, barcode, origin;
    };
    std::vector<Draft> kinds;
    // Two buyers times two origins make four kinds. The style code takes the count of kinds so
    // far, giving S0001, S1001, S2001 and S3001, each with one slot in size 2.
    for (const auto& [buyer, token] : {std::pair{w.buyer_a, w.token(Role::ShipmentFacility)}, std::pair{w.buyer_b, ship_b}})
        for (const std::string origin : {"Sri Lanka", "Bangladesh"})
            kinds.push_back({token, seed_skus(*a, buyer, origin, "S" + std::to_string(kinds.size()) + "001", 1, {2})[0], origin});
    std::set<std::string> references;
    for (int round = 0; round < 3; ++round) {
        // Each round adds one piece per kind through the balancer and keeps the draft id each add
        // reports.
        std::vector<std::string> drafts;
        for (const Draft& d : kinds) {
            const Reply r = add(d.token, d.barcode, d.origin);
            ASSERT_EQ(200, r.status) << r.text;
            drafts.push_back(r.body["shipment_id"]);
        }
        std::vector<Reply> replies(drafts.size());
        std::vector<std::thread> dispatchers;
        for (std::size_t i = 0; i < drafts.size(); ++i)
            dispatchers.emplace_back([&, i] {
                // Even indexes dispatch on a and odd ones on b, all four at once.
                TestCloud& on = i % 2 ? *b : *a;
                replies[i] = on.rpc(kinds[i].token, "quenor_shipment_dispatch_v314", {{"p_shipment_id", drafts[i]}});
            });
        for (auto& t : dispatchers) t.join();
        for (const Reply& r : replies) {
            ASSERT_EQ(200, r.status) << r.text;
            references.insert(r.body.value("reference", ""));
        }
    }
    // Three rounds of four dispatches give 12 references, and all of them must differ.
    EXPECT_EQ(12u, references.size()) << "no two dispatches share a reference";
}

TEST_F(SeveralInstances, ADownloadLinkMadeOnOneInstanceIsServedByTheOther) {
    // Built with an explicit length so that the embedded NUL byte stays in the string. The served
    // text must then match it byte for byte.
    const std::string bytes("PK\x03\x04 manifest \0 bytes", 22);
    const domain::StoredFile f = store::with_transaction(a->db(), store::TxMode::Write, [&](store::Tx& tx) {
        return domain::store_file(tx, std::nullopt, "exports", "manifest.xlsx", "application/octet-stream", bytes, 600);
    });
    // The link is signed with a's secret, and only its path is requested, from b.
    const std::string url = domain::signed_download_url(a->base_url(), a->signing_secret(), f);
    const std::string path = url.substr(a->base_url().size());
    const Reply r = b->request("GET", path);
    EXPECT_EQ(200, r.status) << r.text;
    EXPECT_EQ(bytes, r.text);
}

// One instance killed during a burst of adds: the other keeps answering, and every add that was
// answered 200 is on the draft (an add the killed one answered nothing to may or may not be).
TEST_F(SeveralInstances, AnInstanceKilledDuringABurstLosesNoAnsweredAdd) {
    // Ten slots in four sizes. Each device picks barcodes by (d * 10 + k) modulo their count, 200
    // adds in all.
    const std::vector<std::string> barcodes = seed_skus(*a, w.buyer_a, "Sri Lanka", "K26001", 10, {1, 2, 3, 4});
    std::mutex m;
    std::condition_variable progress;
    std::map<std::string, std::int64_t> answered;  // 200s per barcode
    int ok = 0, finished = 0;
    std::vector<std::thread> devices;
    for (int d = 0; d < 20; ++d)
        devices.emplace_back([&, d] {
            for (int k = 0; k < 10; ++k) {
                const std::string& barcode = barcodes[(d * 10 + k) % barcodes.size()];
                const Reply r = add(w.token(d % 2 ? Role::Group : Role::ShipmentFacility), barcode);
                // The lock is taken after the call, so requests run in parallel and only the
                // tallies are serialised. Only 200 replies are tallied.
                std::lock_guard lock(m);
                if (r.status == 200) ++ok, ++answered[barcode];
                progress.notify_all();
            }
            std::lock_guard lock(m);
            ++finished;
            progress.notify_all();
        });
    {
        // The burst is under way on both instances.
        std::unique_lock lock(m);
        // Waits until 40 adds have been answered, or until every device has finished, so a burst
        // with fewer successes cannot hang the wait.
        progress.wait(lock, [&] { return ok >= 40 || finished == 20; });
    }
    // b dies while devices are still sending. Adds routed to it may fail, and those are not
    // counted.
    b->kill_hard();
    for (auto& t : devices) t.join();
    EXPECT_GE(ok, 40);
    // Every add after the burst reaches the living instance.
    for (int k = 0; k < 10; ++k) {
        const Reply r = add(w.token(Role::ShipmentFacility), barcodes[0]);
        ASSERT_EQ(200, r.status) << r.text;
        ++answered[barcodes[0]];
    }
    const auto lines = open_draft(w.buyer_a);
    // The check is at-least rather than exact: b may have applied an add and died before
    // answering, leaving it on the draft but not tallied.
    for (const auto& [barcode, n] : answered)
        EXPECT_GE(lines.count(barcode) ? lines.at(barcode) : 0, n) << barcode << " lost an answered add";
}

}  // namespace
}  // namespace quenor::testing
