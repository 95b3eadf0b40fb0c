// The access matrix: every registered database function called by every kind of account, and
// calls that name another buyer's records. A function missing from the table fails the test,
// so every new function declares who may call it here too.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "rpc/registry.hpp"
#include "rpc/server_functions.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {

using domain::Role;
using domain::Roles;

namespace {

struct Row {
    std::string function;
    Roles allowed;
    std::function<json(const World&)> args;
};

constexpr Roles kStaffSeeingCompany = Role::Owner | Role::ShipmentFacility | Role::InventoryManager | Role::SalesErp |
                                      Role::Group | Role::Fabric | Role::Unassigned;

constexpr Roles kShipmentDesk = Role::ShipmentFacility | Role::Group;
constexpr Roles kShipmentReaders = kShipmentDesk | Role::InventoryManager | Role::Owner;

// One row per database function, from the documented access rules. Where arguments are given
// they are valid for the allowed roles; rights are checked before arguments.
std::vector<Row> matrix() {
    auto none = [](const World&) { return json::object(); };
    return {
        {"quenor_shipments_page_v314", kShipmentReaders, none},
        {"quenor_shipment_detail_v314", kShipmentReaders, none},
        {"quenor_sample_shipments_page_v347", kShipmentReaders, none},
        {"quenor_sample_shipment_detail_v417", kShipmentReaders, none},
        {"quenor_sku_catalogue_v314", kShipmentDesk, none},
        {"quenor_shipment_style_search_v334", kShipmentDesk, none},
        {"quenor_shipment_manual_preview_v322", kShipmentDesk, none},
        {"quenor_shipment_draft_add_v314", kShipmentDesk, none},
        {"quenor_shipment_draft_manual_v322", kShipmentDesk, none},
        {"quenor_shipment_draft_set_qty_v321", kShipmentDesk, none},
        {"quenor_shipment_dispatch_v314", kShipmentDesk, none},
        {"quenor_shipment_colour_options_v326", kShipmentDesk, none},
        {"quenor_shipment_colour_delete_v405", kShipmentDesk, none},
        {"quenor_shipment_colour_save_v326", kShipmentDesk | Role::InventoryManager, none},
        {"quenor_shipment_colour_rename_v405", kShipmentDesk | Role::InventoryManager, none},
        {"quenor_sample_style_register_v347", kShipmentDesk, none},
        {"quenor_sample_sku_preview_v417", kShipmentDesk, none},
        {"quenor_sample_shipment_draft_add_v417", kShipmentDesk, none},
        {"quenor_sample_shipment_scan_v417", kShipmentDesk, none},
        {"quenor_sample_shipment_set_qty_v347", kShipmentDesk, none},
        {"quenor_sample_shipment_confirm_v347", kShipmentDesk, none},
        {"quenor_inventory_portal_context_v426", domain::kEveryRole & ~static_cast<Roles>(Role::Fabric), none},
        {"quenor_inventory_select_client_v426", static_cast<Roles>(Role::Group),
         [](const World& w) { return json{{"p_client_id", w.buyer_a}}; }},
        {"quenor_company_session_context_v299", kStaffSeeingCompany, none},
        {"quenor_scanner_start_session", Role::InventoryManager | Role::SalesErp | Role::Group,
         [](const World&) { return json{{"p_device_id", "mobile-matrix"}, {"p_device_name", "x"}, {"p_app_version", "y"}}; }},
        {"quenor_scanner_finish_session", Role::InventoryManager | Role::SalesErp | Role::Group,
         [](const World&) { return json{{"p_session_id", "00000000-0000-4000-8000-000000000000"}}; }},
    };
}

// Calls naming another buyer (buyer B, or B's records; every account of the world works for
// buyer A). The answer is a refusal that changes nothing.
struct ScopeCase {
    Role role;
    std::string function;
    std::function<json(const World&)> args;
    int status;
    std::string message;
};

// A building shipment and a sample draft of buyer B, made in SetUpTestSuite.
inline std::string kShipmentB = "5b000000-0000-4000-8000-00000000000b";
inline std::string kSampleB = "5a000000-0000-4000-8000-00000000000b";

std::vector<ScopeCase> scope_cases() {
    auto buyer_b = [](const World& w) { return json{{"p_client_id", w.buyer_b}}; };
    auto shipment_b = [](const World&) { return json{{"p_shipment_id", kShipmentB}}; };
    std::vector<ScopeCase> cases = {
        {Role::Group, "quenor_inventory_select_client_v426", buyer_b, 403, "You do not have access to this Buyer."},
        {Role::Group, "quenor_sku_catalogue_v314", [](const World& w) {
             return json{{"p_origin_country", "Sri Lanka"}, {"p_client_id", w.buyer_b}};
         }, 403, "You do not have access to this Buyer."},
        {Role::ShipmentFacility, "quenor_sku_catalogue_v314", [](const World& w) {
             return json{{"p_origin_country", "Sri Lanka"}, {"p_client_id", w.buyer_b}};
         }, 403, "Not permitted for this account."},
        {Role::ShipmentFacility, "quenor_shipment_dispatch_v314", shipment_b, 404, "Shipment not found."},
        {Role::Group, "quenor_shipment_draft_set_qty_v321",
         [](const World&) { return json{{"p_shipment_id", kShipmentB}, {"p_barcode", "2100000010016"}, {"p_qty", 0}}; },
         404, "Shipment not found."},
        {Role::Group, "quenor_sample_shipment_detail_v417",
         [](const World&) { return json{{"p_sample_shipment_id", kSampleB}}; }, 404, "Sample shipment not found."},
    };
    for (Role r : {Role::ShipmentFacility, Role::InventoryManager, Role::Group})
        cases.push_back({r, "quenor_shipment_detail_v314", shipment_b, 404, "Shipment not found."});
    auto sample_b = [](const World&) { return json{{"p_sample_shipment_id", kSampleB}}; };
    for (Role r : {Role::ShipmentFacility, Role::Group}) {
        cases.push_back({r, "quenor_sample_shipment_confirm_v347", sample_b, 404, "Sample shipment not found."});
        cases.push_back({r, "quenor_sample_shipment_set_qty_v347",
                         [](const World&) {
                             return json{{"p_sample_shipment_id", kSampleB}, {"p_sample_sku", "x"}, {"p_qty", 0}};
                         },
                         404, "Sample shipment not found."});
    }
    return cases;
}

}  // namespace

class AccessMatrix : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cloud_ = new TestCloud();
        world_ = new World(make_world(*cloud_));
        store::Tx tx(cloud_->db().connection(), store::TxMode::Write);
        tx.exec("INSERT INTO shipments(id, client_id, origin_country, status, created_at) "
                "VALUES (?1, ?2, 'Sri Lanka', 'building', '2026-09-18T10:00:00.000Z')",
                {kShipmentB, world_->buyer_b});
        tx.exec("INSERT INTO sample_shipments(id, client_id, origin_country, status, created_at) "
                "VALUES (?1, ?2, 'Sri Lanka', 'building', '2026-09-18T10:00:00.000Z')",
                {kSampleB, world_->buyer_b});
        tx.commit();
    }
    static void TearDownTestSuite() {
        delete world_;
        delete cloud_;
    }
    static inline TestCloud* cloud_ = nullptr;
    static inline World* world_ = nullptr;
};

TEST_F(AccessMatrix, EveryRegisteredFunctionHasARow) {
    rpc::Registry registry;
    rpc::register_all(registry);
    std::set<std::string> rows;
    for (const auto& r : matrix()) EXPECT_TRUE(rows.insert(r.function).second) << "two rows for " << r.function;
    for (const auto& name : registry.names()) EXPECT_TRUE(rows.count(name)) << name << " has no row in the access matrix";
    for (const auto& name : rows) EXPECT_NE(registry.find(name), nullptr) << name << " is in the matrix but not registered";
}

TEST_F(AccessMatrix, EveryRoleIsAllowedOrRefusedAsDeclared) {
    for (const auto& row : matrix()) {
        for (Role role : domain::all_roles()) {
            Reply r = cloud_->rpc(world_->token(role), row.function, row.args(*world_));
            const bool allowed = domain::has(row.allowed, role);
            if (allowed) {
                EXPECT_NE(r.status, 403) << row.function << " as " << domain::role_name(role) << ": " << r.text;
                EXPECT_NE(r.status, 401) << row.function << " as " << domain::role_name(role) << ": " << r.text;
            } else {
                EXPECT_EQ(r.status, 403) << row.function << " as " << domain::role_name(role) << ": " << r.text;
                EXPECT_EQ(r.body.value("message", ""), "Not permitted for this account.") << row.function;
            }
        }
    }
}

TEST_F(AccessMatrix, DeclaredRolesMatchTheRegistry) {
    rpc::Registry registry;
    rpc::register_all(registry);
    for (const auto& row : matrix())
        if (const auto* f = registry.find(row.function)) EXPECT_EQ(f->roles, row.allowed) << row.function;
}

TEST_F(AccessMatrix, AnotherBuyersRecordsAreRefused) {
    for (const auto& c : scope_cases()) {
        Reply r = cloud_->rpc(world_->token(c.role), c.function, c.args(*world_));
        EXPECT_EQ(r.status, c.status) << c.function << " as " << domain::role_name(c.role) << ": " << r.text;
        EXPECT_EQ(r.body.value("message", ""), c.message) << c.function << " as " << domain::role_name(c.role);
    }
    store::Tx tx(cloud_->db().connection(), store::TxMode::Read);
    EXPECT_EQ(tx.query_one("SELECT status FROM shipments WHERE id = ?1", {kShipmentB})->text(0), "building")
        << "buyer B's draft was touched";
}

// Server functions: one row each, as for database functions.
struct ServerRow {
    std::string function;
    Roles allowed;
    std::string body;
};

std::vector<ServerRow> server_matrix() {
    return {
        {"quenor-vantle-staff-one-click",
         Role::Owner | Role::ShipmentFacility | Role::InventoryManager | Role::SalesErp | Role::Group,
         R"({"workspace":"inventory_manager"})"},
        {"quenor-vantle-manifest-export-v343",
         Role::Owner | Role::ShipmentFacility | Role::InventoryManager | Role::Group, R"({"shipment_id":null})"},
        {"quenor-vantle-download-bridge-v367", domain::kEveryRole, "a,b"},
    };
}

TEST_F(AccessMatrix, EveryServerFunctionHasARowAndIsGuardedAsDeclared) {
    rpc::ServerRegistry registry;
    rpc::register_server_functions(registry);
    std::set<std::string> rows;
    for (const auto& r : server_matrix()) rows.insert(r.function);
    for (const auto& name : registry.names()) EXPECT_TRUE(rows.count(name)) << name << " has no row in the server matrix";
    for (const auto& row : server_matrix()) {
        ASSERT_NE(registry.find(row.function), nullptr) << row.function;
        EXPECT_EQ(registry.find(row.function)->roles, row.allowed) << row.function;
        for (Role role : domain::all_roles()) {
            Reply r = cloud_->function(world_->token(role), row.function, row.body);
            if (domain::has(row.allowed, role)) {
                EXPECT_NE(r.status, 403) << row.function << " as " << domain::role_name(role) << ": " << r.text;
                EXPECT_NE(r.status, 401) << row.function << " as " << domain::role_name(role) << ": " << r.text;
            } else {
                EXPECT_EQ(r.status, 403) << row.function << " as " << domain::role_name(role) << ": " << r.text;
                EXPECT_EQ(r.body.value("error", ""), "Not permitted for this account.") << row.function;
            }
        }
    }
}

TEST(Registry, HoldsEachNameOnceAndTheSignInFunctions) {
    rpc::Registry registry;
    rpc::register_all(registry);
    EXPECT_THROW(rpc::register_portal(registry), std::logic_error) << "a second registration must be refused";
    for (const char* name : {"quenor_inventory_portal_context_v426", "quenor_inventory_select_client_v426",
                             "quenor_company_session_context_v299", "quenor_scanner_start_session",
                             "quenor_scanner_finish_session"})
        EXPECT_NE(registry.find(name), nullptr) << name;
    rpc::ServerRegistry server;
    rpc::register_server_functions(server);
    EXPECT_THROW(rpc::register_staff_one_click(server), std::logic_error);
}

}  // namespace quenor::testing
