// Entering the fabric workspace: the one-click token (single-use, five minutes, stored only as
// a hash, for the calling staff member, never for buyers), the fabric sign-in it opens, and the
// guard that keeps the two kinds of sign-in to their own functions.
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "domain/fabric/fabric_messages.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {

using domain::Role;

// Keeps one TestCloud and one World for the whole suite rather than per test, so token rows and
// sessions made by one test stay in the store for the tests after it.
class FabricSignIn : public ::testing::Test {
protected:
    // The World is built from the cloud, so the cloud has to exist first.
    static void SetUpTestSuite() {
        cloud_ = new TestCloud();
        world_ = new World(make_world(*cloud_));
    }
    // Deletes in the reverse order of creation, so the World goes before the cloud it was built
    // from.
    static void TearDownTestSuite() {
        delete world_;
        delete cloud_;
    }
    // Calls the one-click function with the role's main sign-in and asks for the inventory_manager
    // workspace; on success the body carries a token_hash.
    static Reply one_click(Role r) {
        return cloud_->function(world_->token(r), "quenor-vantle-staff-one-click",
                                R"({"workspace":"inventory_manager"})");
    }
    // Sends the handed-out value as an email-type verification; a 200 carries the access_token of
    // a fabric sign-in, which the tests use on fabric functions.
    static Reply verify(const std::string& hash) {
        return cloud_->post_json("/auth/v1/verify", {{"type", "email"}, {"token_hash", hash}});
    }
    static inline TestCloud* cloud_ = nullptr;
    static inline World* world_ = nullptr;
};

TEST_F(FabricSignIn, TheTokenIsStoredHashedLastsFiveMinutesAndWorksOnce) {
    Reply click = one_click(Role::Group);
    ASSERT_EQ(click.status, 200) << click.text;
    const std::string hash = click.body["token_hash"];
    {
        store::Tx tx(cloud_->db().connection(), store::TxMode::Read);
        // The raw value must not be in the column; only its SHA-256 hex is stored, which the next
        // query looks up.
        EXPECT_FALSE(tx.query_one("SELECT 1 FROM one_time_tokens WHERE token_hash_sha256 = ?1", {hash}))
            << "the handed-out value is stored";
        auto row = tx.query_one("SELECT expires_at, user_id FROM one_time_tokens WHERE token_hash_sha256 = ?1",
                                {crypto::sha256_hex(hash)});
        ASSERT_TRUE(row);
        // Seconds left until expiry should be 300, five minutes, with 5 seconds allowed for the
        // time between issue and this read.
        EXPECT_NEAR(static_cast<double>(row->integer("expires_at") - now_epoch()), 300, 5);
        auto group = tx.query_one("SELECT id FROM users WHERE email = ?1", {world_->email.at(Role::Group)});
        // The row's user must be the Group user who called, not some other account.
        EXPECT_EQ(row->text("user_id"), group->text("id")) << "issued for the calling staff member";
    }
    Reply first = verify(hash);
    ASSERT_EQ(first.status, 200) << first.text;
    // The new fabric sign-in should open the fabric dashboard.
    Reply dashboard = cloud_->rpc(first.body["access_token"], "quenor_fabric_dashboard_v353");
    EXPECT_EQ(dashboard.status, 200) << dashboard.text;
    // A second verify of the same value is refused, so the token works once.
    Reply again = verify(hash);
    EXPECT_EQ(again.status, 403);
    EXPECT_EQ(again.body.value("msg", ""), "Email link is invalid or has expired");
}

TEST_F(FabricSignIn, ATokenOlderThanFiveMinutesIsRefused) {
    Reply click = one_click(Role::Owner);
    ASSERT_EQ(click.status, 200) << click.text;
    const std::string hash = click.body["token_hash"];
    {
        // Five minutes and a second have passed since it was issued.
        store::Tx tx(cloud_->db().connection(), store::TxMode::Write);
        // Moving expires_at back 301 seconds puts it about one second in the past, since it was
        // issued with 300 seconds to live.
        tx.exec("UPDATE one_time_tokens SET expires_at = expires_at - 301 WHERE token_hash_sha256 = ?1",
                {crypto::sha256_hex(hash)});
        // Committed before verify so that the server reads the changed expiry.
        tx.commit();
    }
    Reply late = verify(hash);
    EXPECT_EQ(late.status, 403);
    EXPECT_EQ(late.body.value("msg", ""), "Email link is invalid or has expired");
}

TEST_F(FabricSignIn, BuyersAndFabricSignInsCannotAskForAToken) {
    Reply buyer = one_click(Role::Buyer);
    EXPECT_EQ(buyer.status, 403);
    // A buyer gets the general refusal, while a fabric sign-in gets its own kFabricSignInOnly
    // message.
    EXPECT_EQ(buyer.body.value("error", ""), "Not permitted for this account.");
    Reply fabric = one_click(Role::Fabric);
    EXPECT_EQ(fabric.status, 403);
    EXPECT_EQ(fabric.body.value("error", ""), std::string(msg::kFabricSignInOnly.text));
    store::Tx tx(cloud_->db().connection(), store::TxMode::Read);
    auto buyer_id = tx.query_one("SELECT id FROM users WHERE email = ?1", {world_->email.at(Role::Buyer)});
    // The buyer's refusal must leave no token row behind.
    EXPECT_FALSE(tx.query_one("SELECT 1 FROM one_time_tokens WHERE user_id = ?1", {buyer_id->text("id")}));
}

TEST_F(FabricSignIn, EachKindOfSignInKeepsToItsOwnFunctions) {
    // A main sign-in of any staff role is sent to the workspace chooser for fabric functions.
    for (Role r : {Role::Owner, Role::InventoryManager, Role::Group}) {
        Reply main = cloud_->rpc(world_->token(r), "quenor_fabric_dashboard_v353");
        EXPECT_EQ(main.status, 403) << domain::role_name(r);
        // Every staff main sign-in gets kFabricSignInNeeded here; the role name is printed on
        // failure to show which one broke.
        EXPECT_EQ(main.body.value("message", ""), std::string(msg::kFabricSignInNeeded.text)) << domain::role_name(r);
    }
    // A fabric sign-in works the fabric store and reads its context, nothing else.
    Reply shipments = cloud_->rpc(world_->token(Role::Fabric), "quenor_shipments_page_v314");
    EXPECT_EQ(shipments.status, 403);
    EXPECT_EQ(shipments.body.value("message", ""), std::string(msg::kFabricSignInOnly.text));
    Reply context = cloud_->rpc(world_->token(Role::Fabric), "quenor_company_session_context_v299");
    ASSERT_EQ(context.status, 200) << context.text;
    EXPECT_EQ(context.body["company_role"], "inventory_manager");
    // The context reports the inventory_manager role and a null client_id.
    EXPECT_EQ(context.body["client_id"], nullptr);
    std::vector<std::string> types;
    for (const auto& l : context.body["locations"]) types.push_back(l["type"]);
    // Every location listed must be a fabric_store or a warehouse.
    for (const auto& t : types) EXPECT_TRUE(t == "fabric_store" || t == "warehouse") << t;
    store::Tx tx(cloud_->db().connection(), store::TxMode::Read);
    // The default location must be the fabric_store location's id.
    EXPECT_EQ(context.body["default_location_id"],
              tx.query_one("SELECT id FROM locations WHERE type = 'fabric_store'")->text("id"));
}

TEST_F(FabricSignIn, ARenewedFabricSignInIsStillOne) {
    // Renews using the refresh token of the fabric session made for the World.
    Reply renewed = cloud_->refresh_grant(world_->session.at(Role::Fabric).refresh_token);
    ASSERT_EQ(renewed.status, 200) << renewed.text;
    EXPECT_EQ(cloud_->rpc(renewed.body["access_token"], "quenor_fabric_dashboard_v353").status, 200);
    // A renewed token still opens the fabric dashboard and is still refused on the inventory
    // portal, so renewal keeps it a fabric sign-in.
    EXPECT_EQ(cloud_->rpc(renewed.body["access_token"], "quenor_inventory_portal_context_v426").status, 403);
}

}  // namespace quenor::testing
