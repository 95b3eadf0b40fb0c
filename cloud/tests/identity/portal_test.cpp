// Sign-in routing functions: what each kind of account reads from the portal and company
// contexts, the group-staff buyer choice, and scanner sessions.
#include <gtest/gtest.h>

#include "support/test_cloud.hpp"

namespace quenor::testing {

using domain::Role;

// Fixture shared by every test in the suite: one TestCloud and one World are built once. Accounts,
// buyers and finished sessions that one test adds stay visible to the tests that run after it.
class Portal : public ::testing::Test {
protected:
    // Runs once before the first test; the world is made from the cloud, so the cloud has to exist
    // first.
    static void SetUpTestSuite() {
        cloud_ = new TestCloud();
        world_ = new World(make_world(*cloud_));
    }
    // Frees the world before the cloud it was built from, the reverse of the order of creation.
    static void TearDownTestSuite() {
        delete world_;
        delete cloud_;
    }
    static TestCloud& cloud() { return *cloud_; }
    static const World& world() { return *world_; }
    // Calls fn with the token of role r and records a failure naming fn and the reply text when
    // the status is not 200. The body is returned either way, so the caller's expectations still
    // run against an error body.
    static json call(Role r, const std::string& fn, const json& args = json::object()) {
        Reply rep = cloud().rpc(world().token(r), fn, args);
        EXPECT_EQ(rep.status, 200) << fn << ": " << rep.text;
        return rep.body;
    }
    // Keeps the locations' order; each name converts to std::string, so a location without a
    // string name throws.
    static std::vector<std::string> names_of(const json& locations) {
        std::vector<std::string> out;
        for (const auto& l : locations) out.push_back(l["name"]);
        return out;
    }
    // Inline statics need no definition outside the class; they stay null until SetUpTestSuite
    // runs.
    static inline TestCloud* cloud_ = nullptr;
    static inline World* world_ = nullptr;
};

// A buyer account's context is pinned to its own buyer, listed once and already selected.
TEST_F(Portal, BuyerAccountSeesItsOwnBuyer) {
    const json p = call(Role::Buyer, "quenor_inventory_portal_context_v426");
    EXPECT_EQ(p["access_type"], "buyer");
    EXPECT_EQ(p["client_id"], world().buyer_a);
    EXPECT_EQ(p["client_name"], "Buyer Alpha");
    EXPECT_EQ(p["user_email"], world().email.at(Role::Buyer));
    ASSERT_EQ(p["buyers"].size(), 1u);
    EXPECT_EQ(p["buyers"][0]["selected"], true);
    EXPECT_EQ(p["default_location_id"], world().warehouse_a);
}

TEST_F(Portal, GroupStaffChooseAmongTheirBuyersAndTheContextFollows) {
    const json p = call(Role::Group, "quenor_inventory_portal_context_v426");
    EXPECT_EQ(p["access_type"], "quenor_global");
    ASSERT_EQ(p["buyers"].size(), 1u);  // may choose buyer A only
    EXPECT_EQ(p["buyers"][0]["id"], world().buyer_a);
    EXPECT_EQ(p["buyers"][0]["selected"], true);
    EXPECT_EQ(p["buyers"][0]["buyer_email"], "ba@buyers.example");
    EXPECT_EQ(p["client_id"], world().buyer_a);
    EXPECT_EQ(p["default_location_id"], world().warehouse_a);
    // Every listed location is either shared (null client_id) or buyer A's, and type repeats
    // location_type.
    for (const auto& l : p["locations"]) {
        EXPECT_TRUE(l["client_id"].is_null() || l["client_id"] == world().buyer_a) << l.dump();
        EXPECT_EQ(l["type"], l["location_type"]);
    }

    // Uses rpc directly because call would record the expected 403 as a failure.
    Reply other = cloud().rpc(world().token(Role::Group), "quenor_inventory_select_client_v426", {{"p_client_id", world().buyer_b}});
    EXPECT_EQ(other.status, 403);
    EXPECT_EQ(other.body["message"], "You do not have access to this Buyer.");
    // Reading the context again after the refusal shows the selection still on buyer A.
    EXPECT_EQ(call(Role::Group, "quenor_inventory_portal_context_v426")["client_id"], world().buyer_a) << "a refusal changes nothing";
}

// Two sign-ins of one group account with buyers BA and BC start with no buyer chosen. A choice
// made in the first session stays with it and its refreshed token, leaves the second session
// unchosen, and becomes the starting choice of a later sign-in.
TEST_F(Portal, SelectionBelongsToTheSessionAndSeedsTheNextSignIn) {
    cloud().add_buyer("BC", "Buyer Gamma");
    cloud().add_account("two@portal.example", "group", {"BA", "BC"});
    Session first = cloud().sign_in("two@portal.example");
    Session second = cloud().sign_in("two@portal.example");
    const json before = cloud().rpc(first.access_token, "quenor_inventory_portal_context_v426").body;
    EXPECT_TRUE(before["client_id"].is_null());
    // The company context also reports no buyer before one is chosen.
    EXPECT_EQ(cloud().rpc(first.access_token, "quenor_company_session_context_v299").body["client_id"], nullptr);
    Reply refused = cloud().rpc(first.access_token, "quenor_scanner_start_session", {{"p_device_id", "mobile-1"}});
    EXPECT_EQ(refused.status, 200) << "scanner sessions are not tied to a buyer";

    const std::string gamma = before["buyers"][1]["id"];  // ordered by name: Alpha, Gamma
    ASSERT_EQ(cloud().rpc(first.access_token, "quenor_inventory_select_client_v426", {{"p_client_id", gamma}}).status, 200);
    EXPECT_EQ(cloud().rpc(first.access_token, "quenor_inventory_portal_context_v426").body["client_name"], "Buyer Gamma");
    EXPECT_TRUE(cloud().rpc(second.access_token, "quenor_inventory_portal_context_v426").body["client_id"].is_null())
        << "another device keeps its own choice";
    // Signed in after Gamma was chosen in the first session, so it starts on Gamma, while the
    // earlier second session stays null.
    Session third = cloud().sign_in("two@portal.example");
    EXPECT_EQ(cloud().rpc(third.access_token, "quenor_inventory_portal_context_v426").body["client_id"], gamma);
    // A renewed token keeps the session's choice.
    Reply renewed = cloud().refresh_grant(first.refresh_token);
    EXPECT_EQ(cloud().rpc(renewed.body["access_token"], "quenor_inventory_portal_context_v426").body["client_id"], gamma);
}

// One account per role, each checked for what the company context gives it: its role, its buyer
// and which locations it lists.
TEST_F(Portal, CompanyContextByRole) {
    const json owner = call(Role::Owner, "quenor_company_session_context_v299");
    EXPECT_EQ(owner["company_role"], "owner");
    // The owner has no buyer, yet its locations span shipping facilities and every buyer's sites.
    EXPECT_TRUE(owner["client_id"].is_null());
    const auto all = names_of(owner["locations"]);
    EXPECT_NE(std::find(all.begin(), all.end(), "Colombo Facility"), all.end()) << "the owner sees shipping facilities";
    EXPECT_NE(std::find(all.begin(), all.end(), "Beta Warehouse"), all.end()) << "the owner sees every buyer";

    const json inv = call(Role::InventoryManager, "quenor_company_session_context_v299");
    EXPECT_EQ(inv["company_role"], "inventory_manager");
    EXPECT_EQ(inv["client_id"], world().buyer_a);
    EXPECT_EQ(inv["client_name"], "Buyer Alpha");
    EXPECT_EQ(inv["default_location_id"], world().warehouse_a);
    const auto mine = names_of(inv["locations"]);
    EXPECT_EQ(std::find(mine.begin(), mine.end(), "Beta Warehouse"), mine.end()) << "another buyer's site leaked";

    // An unassigned account gets a null company role here, while the portal context still answers
    // with access type "company".
    const json none = call(Role::Unassigned, "quenor_company_session_context_v299");
    EXPECT_TRUE(none["company_role"].is_null()) << "the client shows its own 'not assigned' message";
    EXPECT_EQ(call(Role::Unassigned, "quenor_inventory_portal_context_v426")["access_type"], "company");

    // The fabric account carries the inventory_manager role but no buyer, and none of its
    // locations is a shipping facility.
    const json fabric = call(Role::Fabric, "quenor_company_session_context_v299");
    EXPECT_EQ(fabric["company_role"], "inventory_manager");
    EXPECT_TRUE(fabric["client_id"].is_null());
    for (const auto& l : fabric["locations"]) EXPECT_NE(l["type"], "shipping_facility");
    ASSERT_FALSE(fabric["default_location_id"].is_null());
    // The type is checked only if the default id appears among the listed locations; if it is
    // absent, the loop asserts nothing.
    for (const auto& l : fabric["locations"])
        if (l["id"] == fabric["default_location_id"]) EXPECT_EQ(l["type"], "fabric_store");
}

TEST_F(Portal, ScannerSessionsStartFinishAndTolerateForeignIds) {
    const json s = call(Role::InventoryManager, "quenor_scanner_start_session",
                        {{"p_device_id", "mobile-2b7c"}, {"p_device_name", "Quenor Global Inventory"}, {"p_app_version", "v429"}});
    const std::string id = s["session_id"];
    // 36 characters is the length of a hyphenated UUID in text form.
    EXPECT_EQ(id.size(), 36u);
    // Finishing another user's session still answers 200, with finished false.
    Reply foreign = cloud().rpc(world().token(Role::SalesErp), "quenor_scanner_finish_session", {{"p_session_id", id}});
    EXPECT_EQ(foreign.status, 200);
    EXPECT_EQ(foreign.body["finished"], false) << "another user's session is left alone";
    EXPECT_EQ(call(Role::InventoryManager, "quenor_scanner_finish_session", {{"p_session_id", id}})["finished"], true);
    // A session finishes once: the same id a second time answers false.
    EXPECT_EQ(call(Role::InventoryManager, "quenor_scanner_finish_session", {{"p_session_id", id}})["finished"], false);
    // A malformed id and a null id also answer finished false rather than an error status.
    EXPECT_EQ(call(Role::InventoryManager, "quenor_scanner_finish_session", {{"p_session_id", "not-an-id"}})["finished"], false);
    EXPECT_EQ(call(Role::InventoryManager, "quenor_scanner_finish_session", {{"p_session_id", nullptr}})["finished"], false);
    // A device id of a single space counts as missing and is refused with 400.
    Reply no_device = cloud().rpc(world().token(Role::SalesErp), "quenor_scanner_start_session", {{"p_device_id", " "}});
    EXPECT_EQ(no_device.status, 400);
    EXPECT_EQ(no_device.body["message"], "A device id is required to start scanning.");
}

}  // namespace quenor::testing
