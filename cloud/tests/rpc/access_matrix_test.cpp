// The access matrix: every registered database function called by every kind of account, its
// declared buyer scope, and for every buyer-scoped function a call that names another buyer's
// records. A function missing from the table fails the test, so every new function declares who
// may call it, and for which buyer, here too.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "domain/catalogue/colour_slots.hpp"
#include "domain/catalogue/style_registry.hpp"
#include "domain/fabric/fabric_messages.hpp"
#include "rpc/registry.hpp"
#include "rpc/server_functions.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {

using domain::Role;
using domain::Roles;
using rpc::kBuyerOrCompany;
using rpc::kOneBuyer;
using rpc::kOneBuyerNamed;
using rpc::kUnscoped;
using rpc::Scope;

namespace {

// One declared access rule per database function. The tests call the function as every role, using
// the arguments that args builds from the World. They also compare allowed and scope with what the
// registry itself declares.
struct Row {
    std::string function;
    Roles allowed;
    Scope scope;
    std::function<json(const World&)> args;
};

// The roles allowed the company session context; Role::Buyer is not among them, so a buyer sign-in
// is expected to get the plain not-permitted refusal there.
constexpr Roles kStaffSeeingCompany = Role::Owner | Role::ShipmentFacility | Role::InventoryManager | Role::SalesErp |
                                      Role::Group | Role::Fabric | Role::Unassigned;

// The two roles that build and send shipments. Most shipment-editing rows allow exactly these.
constexpr Roles kShipmentDesk = Role::ShipmentFacility | Role::Group;
// Shipment lists and details are readable by the desk plus inventory managers and owners, but not
// by sales terminals or buyers.
constexpr Roles kShipmentReaders = kShipmentDesk | Role::InventoryManager | Role::Owner;
// Roles that scan live stock. Inventory managers and group staff are also the stock keepers below;
// sales terminals only scan.
constexpr Roles kScanners = Role::InventoryManager | Role::SalesErp | Role::Group;
// Only these two may adjust or delete a stock item or close a shipment.
constexpr Roles kStockKeepers = Role::InventoryManager | Role::Group;
// A lone Role is converted to Roles so it can be compared by equality with row.allowed.
// refusal_for tells fabric-only rows apart by exactly this value.
constexpr Roles kFabric = static_cast<Roles>(Role::Fabric);
// The console rows all allow the owner alone.
constexpr Roles kOwner = static_cast<Roles>(Role::Owner);

// One row per database function, from the documented access rules. Where arguments are given
// they are valid for the allowed roles; rights are checked before arguments.
std::vector<Row> matrix() {
    // Empty arguments suffice for most rows: a refused role must get 403 before arguments are
    // read, and an allowed role need only avoid 403 and 401, so a 400 for missing arguments still
    // passes.
    auto none = [](const World&) { return json::object(); };
    return {
        {"quenor_shipments_page_v314", kShipmentReaders, kBuyerOrCompany, none},
        {"quenor_shipment_detail_v314", kShipmentReaders, kBuyerOrCompany, none},
        {"quenor_sample_shipments_page_v347", kShipmentReaders, kBuyerOrCompany, none},
        {"quenor_sample_shipment_detail_v417", kShipmentReaders, kBuyerOrCompany, none},
        {"quenor_sku_catalogue_v314", kShipmentDesk, kOneBuyerNamed, none},
        {"quenor_shipment_style_search_v334", kShipmentDesk, kOneBuyer, none},
        {"quenor_shipment_manual_preview_v322", kShipmentDesk, kOneBuyer, none},
        {"quenor_shipment_draft_add_v314", kShipmentDesk, kOneBuyer, none},
        {"quenor_shipment_draft_manual_v322", kShipmentDesk, kOneBuyer, none},
        {"quenor_shipment_draft_set_qty_v321", kShipmentDesk, kOneBuyer, none},
        {"quenor_shipment_dispatch_v314", kShipmentDesk, kOneBuyer, none},
        {"quenor_shipment_colour_options_v326", kShipmentDesk, kOneBuyer, none},
        {"quenor_shipment_colour_delete_v405", kShipmentDesk, kOneBuyer, none},
        {"quenor_shipment_colour_save_v326", kShipmentDesk | Role::InventoryManager, kOneBuyer, none},
        {"quenor_shipment_colour_rename_v405", kShipmentDesk | Role::InventoryManager, kOneBuyer, none},
        {"quenor_sample_style_register_v347", kShipmentDesk, kOneBuyer, none},
        {"quenor_sample_sku_preview_v417", kShipmentDesk, kOneBuyer, none},
        {"quenor_sample_shipment_draft_add_v417", kShipmentDesk, kOneBuyer, none},
        {"quenor_sample_shipment_scan_v417", kShipmentDesk, kOneBuyer, none},
        {"quenor_sample_shipment_set_qty_v347", kShipmentDesk, kOneBuyer, none},
        {"quenor_sample_shipment_confirm_v347", kShipmentDesk, kOneBuyer, none},
        {"quenor_inventory_portal_context_v426", domain::kEveryRole & ~static_cast<Roles>(Role::Fabric), kUnscoped,
         none},
        {"quenor_inventory_select_client_v426", static_cast<Roles>(Role::Group), kUnscoped,
         [](const World& w) {
             // Names buyer A, the buyer every account of the world works for, so the allowed Group
             // call cannot get the buyer-access 403 that naming buyer B gets in scope_cases.
             return json{{"p_client_id", w.buyer_a}};
         }},
        {"quenor_company_session_context_v299", kStaffSeeingCompany, kUnscoped, none},
        {"quenor_scanner_start_session", Role::InventoryManager | Role::SalesErp | Role::Group, kUnscoped,
         [](const World&) {
             // Session start gets device fields. The allowed roles must not be refused by rights;
             // any later outcome of the call is not checked here.
             return json{{"p_device_id", "mobile-matrix"}, {"p_device_name", "x"}, {"p_app_version", "y"}};
         }},
        {"quenor_scanner_finish_session", Role::InventoryManager | Role::SalesErp | Role::Group, kUnscoped,
         [](const World&) {
             // A well-formed session id. Allowed roles only have to escape 403 and 401, so any
             // other answer for this session still passes.
             return json{{"p_session_id", "00000000-0000-4000-8000-000000000000"}};
         }},
        {"quenor_scanner_scan_batch", kScanners, kOneBuyer, none},
        {"quenor_scanner_stock_page_v299", kScanners, kOneBuyerNamed, none},
        {"quenor_inventory_adjust_item_v299", kStockKeepers, kOneBuyer, none},
        {"quenor_inventory_delete_item_v299", kStockKeepers, kOneBuyer, none},
        {"quenor_inventory_dashboard_v299", kScanners, kOneBuyerNamed, none},
        {"quenor_inventory_activity_page_v299", kScanners | Role::Owner, Scope{rpc::Buyers::OneOrCompany, true}, none},
        {"quenor_inventory_alerts_v316", kStockKeepers | Role::Owner, kBuyerOrCompany, none},
        {"quenor_notifications_page_v316", kStockKeepers | Role::Owner, kBuyerOrCompany, none},
        {"quenor_owner_financial_dashboard_v299", static_cast<Roles>(Role::Owner), kBuyerOrCompany, none},
        {"quenor_owner_daily_sales_v430", static_cast<Roles>(Role::Owner), kBuyerOrCompany,
         [](const World&) {
             // A list of two day starts. The same arguments are reused by the owner's scope case
             // for this function.
             return json{{"p_day_starts", {"2026-09-17T04:00:00.000Z", "2026-09-18T04:00:00.000Z"}}};
         }},
        {"quenor_buyer_inventory_overview_v316", Role::Buyer | Role::Owner | Role::Group, kBuyerOrCompany, none},
        {"quenor_fabric_dashboard_v353", kFabric, kUnscoped, none},
        {"quenor_fabric_inventory_page_v353", kFabric, kUnscoped, none},
        {"quenor_fabric_scan_v353", kFabric, kUnscoped, none},
        {"quenor_fabric_movements_v353", kFabric, kUnscoped, none},
        {"quenor_fabric_use_v353", kFabric, kUnscoped, none},
        {"quenor_fabric_assign_style_v353", kFabric, kUnscoped, none},
        {"quenor_fabric_move_v353", kFabric, kUnscoped, none},
        {"quenor_fabric_adjust_v353", kFabric, kUnscoped, none},
        {"quenor_fabric_set_status_v353", kFabric, kUnscoped, none},
        {"quenor_fabric_create_lot_v353", kFabric, kUnscoped, none},
        {"quenor_shipment_close_v314", kStockKeepers, kOneBuyer, none},
        // The company console: owners only, for the whole company (buyers are named by code).
        {"quenor_console_accounts", kOwner, kUnscoped, none},
        {"quenor_console_account_add", kOwner, kUnscoped, none},
        {"quenor_console_account_change", kOwner, kUnscoped, none},
        {"quenor_console_account_disable", kOwner, kUnscoped, none},
        {"quenor_console_account_enable", kOwner, kUnscoped, none},
        {"quenor_console_password_link", kOwner, kUnscoped, none},
        {"quenor_console_company", kOwner, kUnscoped, none},
        {"quenor_console_buyer_add", kOwner, kUnscoped, none},
        {"quenor_console_buyer_rename", kOwner, kUnscoped, none},
        {"quenor_console_location_add", kOwner, kUnscoped, none},
        {"quenor_console_location_edit", kOwner, kUnscoped, none},
        {"quenor_console_location_retire", kOwner, kUnscoped, none},
        {"quenor_console_location_delete", kOwner, kUnscoped, none},
        {"quenor_console_styles_preview", kOwner, kUnscoped, none},
        {"quenor_console_styles_apply", kOwner, kUnscoped, none},
        {"quenor_console_audit", kOwner, kUnscoped, none},
    };
}

// The refusal a role gets from a function it may not call: a fabric sign-in is told it works the
// fabric workspace only, a main sign-in calling a fabric function where to open it, anyone else
// that the account may not.
std::string refusal_for(Roles allowed, Role role) {
    // Checked first: a refused fabric sign-in always gets the fabric-only message, whatever the
    // row allows.
    if (role == Role::Fabric) return std::string(msg::kFabricSignInOnly.text);
    // Equality, not membership: only rows allowing Fabric alone give the where-to-open-it message.
    // A row that allows Fabric among others, such as kStaffSeeingCompany, gives kNotPermitted to
    // the roles it refuses.
    if (allowed == kFabric) return std::string(msg::kFabricSignInNeeded.text);
    // Every other refused role on every other row gets the general refusal.
    return std::string(msg::kNotPermitted.text);
}

// Calls naming another buyer (buyer B, or B's records; every account of the world works for
// buyer A). The answer is a refusal that changes nothing or, for lists and searches (message
// ""), an answer that holds none of B's records.
struct ScopeCase {
    // The role whose world token makes the call; that account works for buyer A.
    Role role;
    std::string function;
    std::function<json(const World&)> args;
    // The exact HTTP status expected. The same function can expect 403, 404, 400 or 200 depending
    // on role and arguments.
    int status;
    // An empty message means the reply is instead scanned for any of buyer B's identifiers.
    std::string message;
};

// A building shipment and a sample draft of buyer B, made in SetUpTestSuite.
inline std::string kShipmentB = "5b000000-0000-4000-8000-00000000000b";
// Id of buyer B's sample draft, inserted in SetUpTestSuite with status building.
inline std::string kSampleB = "5a000000-0000-4000-8000-00000000000b";
// A style registered for buyer B only, with one colour in Slot 1, and the barcode of its size M.
inline const std::string kStyleB = "BONLY-7";
// Empty until SetUpTestSuite fills it from ensure_style_skus. scope_cases() joins it into expected
// messages when it runs, so it must run only after setup.
inline std::string barcode_b;
// A stock item of buyer B (barcode_b at B's warehouse), made in SetUpTestSuite.
inline std::string kStockItemB = "5c000000-0000-4000-8000-00000000000b";

// Set at the end of SetUpTestSuite, just before record_events_of_b. scan_of_b dereferences it, so
// it must not run before then.
inline TestCloud* scan_cloud = nullptr;  // the suite's cloud, for cases that start a scanner session

// Adds of buyer B sent with an event id by B's shipment staff, made in SetUpTestSuite: for each
// function, its event id and the arguments B sent. Another buyer's staff sending the same event
// (its arguments replayed) is refused and never shown B's answer.
struct EventOfB {
    // The function that recorded the add and the event id it was sent with.
    std::string function, event_id;
    // The arguments without p_event_id; a replay adds the same id back.
    json args;
};
// Filled in the order of events_b_functions(), so index i in scope_cases refers to the same
// function in both.
inline std::vector<EventOfB> events_b;

// A receiving scan of buyer B's garment in a fresh scanner session of the role.
json scan_of_b(const World& w, Role role) {
    // Each call starts its own session under the role's token. A missing session_id in the reply
    // becomes an empty id, which the scan then fails with.
    Reply s = scan_cloud->rpc(w.token(role), "quenor_scanner_start_session", {{"p_device_id", "mobile-matrix"}});
    // One receiving event of one piece of B's barcode with no location. A case that reuses this
    // builder changes the operation and event id, so the two scan cases never send the same event.
    return json{{"p_session_id", s.body.value("session_id", "")},
                {"p_device_id", "mobile-matrix"},
                {"p_events", json::array({{{"event_id", "e0000000-0000-4000-8000-0000000000b1"},
                                           {"barcode", barcode_b},
                                           {"delta", 1},
                                           {"physical_scans", 1},
                                           {"operation", "receive_shipment"},
                                           {"reference", "SL-2026-0001"},
                                           {"location_id", nullptr}}})}};
}

// The functions that take an event id, in the order of events_b.
const std::vector<std::string>& events_b_functions() {
    // Built once. The order matters: record_events_of_b feeds the code made by the sample add at
    // index 2 to the sample scan at index 3.
    static const std::vector<std::string> names = {
        "quenor_shipment_draft_add_v314", "quenor_shipment_draft_manual_v322", "quenor_sample_shipment_draft_add_v417",
        "quenor_sample_shipment_scan_v417"};
    // Returns the same static vector on every call, so record_events_of_b and scope_cases index
    // one list.
    return names;
}

// Every case names buyer B while signed in as an account of buyer A. Built afresh on each call,
// after setup, because expected messages embed barcode_b.
std::vector<ScopeCase> scope_cases() {
    // Names buyer B by id, for functions that take the buyer as p_client_id.
    auto buyer_b = [](const World& w) { return json{{"p_client_id", w.buyer_b}}; };
    // Names B's building shipment.
    auto shipment_b = [](const World&) { return json{{"p_shipment_id", kShipmentB}}; };
    // The same catalogue call is expected to refuse Group with the buyer-access message and
    // ShipmentFacility with the general refusal; both texts are compared exactly.
    std::vector<ScopeCase> cases = {
        {Role::Group, "quenor_inventory_select_client_v426", buyer_b, 403, "You do not have access to this Buyer."},
        {Role::Group, "quenor_sku_catalogue_v314", [](const World& w) {
             // B's id passed as the named buyer of the catalogue, together with an origin country.
             return json{{"p_origin_country", "Sri Lanka"}, {"p_client_id", w.buyer_b}};
         }, 403, "You do not have access to this Buyer."},
        {Role::ShipmentFacility, "quenor_sku_catalogue_v314", [](const World& w) {
             // Same arguments as the Group case, but a different refusal text is expected for this
             // role.
             return json{{"p_origin_country", "Sri Lanka"}, {"p_client_id", w.buyer_b}};
         }, 403, "Not permitted for this account."},
        {Role::ShipmentFacility, "quenor_shipment_dispatch_v314", shipment_b, 404, "Shipment not found."},
        {Role::Group, "quenor_shipment_draft_set_qty_v321",
         [](const World&) { return json{{"p_shipment_id", kShipmentB}, {"p_barcode", "2100000010016"}, {"p_qty", 0}}; },
         404, "Shipment not found."},
        {Role::Group, "quenor_sample_shipment_detail_v417",
         [](const World&) { return json{{"p_sample_shipment_id", kSampleB}}; }, 404, "Sample shipment not found."},
    };
    // Each shipment-reading staff role asks for B's existing shipment and must get the not-found
    // answer.
    for (Role r : {Role::ShipmentFacility, Role::InventoryManager, Role::Group})
        cases.push_back({r, "quenor_shipment_detail_v314", shipment_b, 404, "Shipment not found."});
    // Names B's sample draft.
    auto sample_b = [](const World&) { return json{{"p_sample_shipment_id", kSampleB}}; };
    // Only the shipment desk may confirm or change a sample draft, so only those two roles get
    // these cases.
    for (Role r : {Role::ShipmentFacility, Role::Group}) {
        cases.push_back({r, "quenor_sample_shipment_confirm_v347", sample_b, 404, "Sample shipment not found."});
        // Setting a quantity on B's sample draft is answered as not found, before the sku is
        // looked at.
        cases.push_back({r, "quenor_sample_shipment_set_qty_v347",
                         [](const World&) {
                             // Quantity zero and a placeholder sku; only the not-found answer is
                             // expected.
                             return json{{"p_sample_shipment_id", kSampleB}, {"p_sample_sku", "x"}, {"p_qty", 0}};
                         },
                         404, "Sample shipment not found."});
    }
    // Lists and searches hold none of B's records.
    auto nothing = [](const World&) { return json::object(); };
    // The search text is a prefix of B's style code. The reply must not contain it: "BONLY" is one
    // of the strings scanned for.
    auto search_b = [](const World&) { return json{{"p_origin_country", "Sri Lanka"}, {"p_search", "BONLY"}}; };
    // Asks for colour options of B's style, which must come back without B's records.
    auto style_b = [](const World&) { return json{{"p_origin_country", "Sri Lanka"}, {"p_style_code", kStyleB}}; };
    // Lists answer 200. The check is that none of B's ids, barcode or style prefix appears in the
    // text.
    cases.push_back({Role::Owner, "quenor_shipments_page_v314", nothing, 200, ""});
    // B's sample draft must not appear in this role's sample list.
    cases.push_back({Role::ShipmentFacility, "quenor_sample_shipments_page_v347", nothing, 200, ""});
    // The search must not surface B's style code.
    cases.push_back({Role::Group, "quenor_shipment_style_search_v334", search_b, 200, ""});
    // Colour options for B's style must not show B's colours.
    cases.push_back({Role::ShipmentFacility, "quenor_shipment_colour_options_v326", style_b, 200, ""});
    // B's style and B's garment are refused as unregistered for this buyer.
    const std::string not_registered = "Style BONLY-7 is not registered for Sri Lanka. Use REGISTER / SYNC STYLE first.";
    // Matches B's style as set up: Navy in slot 1, size M.
    auto manual_b = [](const World&) {
        return json{{"p_origin_country", "Sri Lanka"}, {"p_style_code", kStyleB}, {"p_colour", "Navy"},
                    {"p_colour_slot", 1}, {"p_size", "M"}};
    };
    // Preview of B's style is refused as unregistered.
    cases.push_back({Role::ShipmentFacility, "quenor_shipment_manual_preview_v322", manual_b, 400, not_registered});
    // The draft add reuses the preview arguments plus a quantity of 1, and must be refused with
    // the same message.
    cases.push_back({Role::Group, "quenor_shipment_draft_manual_v322",
                     [manual_b](const World& w) { json a = manual_b(w); a["p_qty"] = 1; return a; }, 400, not_registered});
    // Saving a new colour in slot 2 of B's style is refused as unregistered.
    cases.push_back({Role::ShipmentFacility, "quenor_shipment_colour_save_v326",
                     [](const World&) {
                         return json{{"p_origin_country", "Sri Lanka"}, {"p_style_code", kStyleB}, {"p_colour", "Red"},
                                     {"p_colour_slot", 2}};
                     }, 400, not_registered});
    // Renaming B's existing slot-1 colour is refused with the same message.
    cases.push_back({Role::InventoryManager, "quenor_shipment_colour_rename_v405",
                     [](const World&) {
                         return json{{"p_origin_country", "Sri Lanka"}, {"p_style_code", kStyleB}, {"p_colour_slot", 1},
                                     {"p_new_colour", "Teal"}};
                     }, 400, not_registered});
    // Deleting B's slot-1 colour is refused with the same message.
    cases.push_back({Role::Group, "quenor_shipment_colour_delete_v405",
                     [](const World&) {
                         return json{{"p_origin_country", "Sri Lanka"}, {"p_style_code", kStyleB}, {"p_colour_slot", 1}};
                     }, 400, not_registered});
    // Adding B's barcode to a shipment draft is refused as not a registered SKU for A.
    cases.push_back({Role::ShipmentFacility, "quenor_shipment_draft_add_v314",
                     [](const World&) { return json{{"p_origin_country", "Sri Lanka"}, {"p_barcode", barcode_b}}; }, 400,
                     "Barcode " + barcode_b + " is not a registered Sri Lanka SKU for this Buyer."});
    // Live stock: B's garment, B's stock item and B by name.
    cases.push_back({Role::Group, "quenor_scanner_scan_batch", [](const World& w) { return scan_of_b(w, Role::Group); },
                     400, "Barcode " + barcode_b + " is not a registered SKU for this Buyer."});
    // B named on the stock page by an inventory manager gets the general refusal rather than the
    // buyer-access message that Group gets on the dashboard. Both are compared exactly.
    cases.push_back({Role::InventoryManager, "quenor_scanner_stock_page_v299", buyer_b, 403, "Not permitted for this account."});
    // Group naming buyer B on the dashboard gets the buyer-access refusal.
    cases.push_back({Role::Group, "quenor_inventory_dashboard_v299", buyer_b, 403, "You do not have access to this Buyer."});
    // A sales terminal naming buyer B on the activity page gets the general refusal.
    cases.push_back({Role::SalesErp, "quenor_inventory_activity_page_v299", buyer_b, 403, "Not permitted for this account."});
    // B's stock item, to be set to zero for a count.
    auto item_b = [](const World&) { return json{{"p_item_id", kStockItemB}, {"p_new_qty", 0}, {"p_reason", "count"}}; };
    // B's stock item is answered 400 as not found, unlike shipments, which give 404.
    cases.push_back({Role::InventoryManager, "quenor_inventory_adjust_item_v299", item_b, 400, "Stock item not found."});
    // Deleting B's stock item is also answered 400 as not found.
    cases.push_back({Role::Group, "quenor_inventory_delete_item_v299",
                     [](const World&) { return json{{"p_item_id", kStockItemB}, {"p_reason", "gone"}}; }, 400,
                     "Stock item not found."});
    // Without naming a buyer, the stock page must carry nothing of B's stock item.
    cases.push_back({Role::InventoryManager, "quenor_scanner_stock_page_v299", nothing, 200, ""});
    // The alerts list must carry none of B's identifiers.
    cases.push_back({Role::Group, "quenor_inventory_alerts_v316", nothing, 200, ""});
    // The notifications list must carry none of B's identifiers.
    cases.push_back({Role::InventoryManager, "quenor_notifications_page_v316", nothing, 200, ""});
    // The dashboards: the buyer and group staff see A's approved SKUs only (B's has stock);
    // the owner's figures and days are money and counts, never another buyer's records.
    auto overview_b = [](const World&) { return json{{"p_search", nullptr}, {"p_limit", 100}, {"p_offset", 0}}; };
    // The buyer's own overview must hold none of B's identifiers.
    cases.push_back({Role::Buyer, "quenor_buyer_inventory_overview_v316", overview_b, 200, ""});
    // Searching by B's barcode must return nothing that contains it.
    cases.push_back({Role::Group, "quenor_buyer_inventory_overview_v316",
                     [](const World&) { return json{{"p_search", barcode_b}}; }, 200, ""});
    // The owner may pass B's warehouse. The answer is still scanned for B's identifiers and must
    // contain none.
    cases.push_back({Role::Owner, "quenor_owner_financial_dashboard_v299",
                     [](const World& w) { return json{{"p_location_id", w.warehouse_b}}; }, 200, ""});
    // Same arguments as the owner's allowed-role row for this function.
    cases.push_back({Role::Owner, "quenor_owner_daily_sales_v430",
                     [](const World&) { return json{{"p_day_starts", {"2026-09-17T04:00:00.000Z", "2026-09-18T04:00:00.000Z"}}}; },
                     200, ""});
    // A sale or return of B's garment by A's terminal.
    cases.push_back({Role::SalesErp, "quenor_scanner_scan_batch",
                     [](const World& w) {
                         // A fresh session for the sales terminal. The event is then turned into a
                         // retail return of B's barcode.
                         json a = scan_of_b(w, Role::SalesErp);
                         // Operation changed from receive to retail return, with the reference
                         // cleared.
                         a["p_events"][0]["operation"] = "retail_return";
                         a["p_events"][0]["reference"] = "";
                         // A different event id from the receiving case, so this event is not
                         // taken as the one already recorded.
                         a["p_events"][0]["event_id"] = "e0000000-0000-4000-8000-0000000000b2";
                         // The return carries a terminal day start. The expected refusal is the
                         // unregistered-SKU message, the same as for receiving.
                         a["p_events"][0]["terminal_day_start"] = "2000-01-01T00:00:00.000Z";
                         return a;
                     },
                     400, "Barcode " + barcode_b + " is not a registered SKU for this Buyer."});
    // Closing B's shipment is answered as not found, and the shipment status is checked to still
    // be building at the end of the test.
    for (Role r : {Role::InventoryManager, Role::Group})
        cases.push_back({r, "quenor_shipment_close_v314", shipment_b, 404, "Shipment not found."});
    // A null draft id asks for a new sample draft, refused because B's style is unregistered for
    // A.
    cases.push_back({Role::Group, "quenor_sample_shipment_draft_add_v417",
                     [](const World&) {
                         return json{{"p_sample_shipment_id", nullptr}, {"p_origin_country", "Sri Lanka"},
                                     {"p_style_code", kStyleB}, {"p_sample_stage", "fit"}, {"p_size", "M"},
                                     {"p_colour_slot", 1}, {"p_qty", 1}};
                     }, 400, not_registered});
    // Scanning B's garment barcode into B's sample draft is refused as not a registered sample
    // code for A.
    cases.push_back({Role::ShipmentFacility, "quenor_sample_shipment_scan_v417",
                     [](const World&) {
                         return json{{"p_sample_shipment_id", kSampleB}, {"p_origin_country", "Sri Lanka"},
                                     {"p_code", barcode_b}};
                     }, 400, barcode_b + " is not a registered Sri Lanka sample EAN-13 for this Buyer."});
    // Previewing a sample sku of B's style is refused as unregistered.
    cases.push_back({Role::ShipmentFacility, "quenor_sample_sku_preview_v417",
                     [](const World&) {
                         return json{{"p_origin_country", "Sri Lanka"}, {"p_style_code", kStyleB}, {"p_sample_stage", "fit"},
                                     {"p_size", "M"}, {"p_colour_slot", 1}};
                     }, 400, not_registered});
    // Buyer B's recorded adds, resent under buyer A's sign-ins.
    for (std::size_t i = 0; i < 4; ++i)
        cases.push_back({i % 2 ? Role::Group : Role::ShipmentFacility, events_b_functions()[i],
                         [i](const World&) {
                             // The role alternates: even indexes as ShipmentFacility, odd as
                             // Group. B's stored arguments are replayed with B's own event id, and
                             // the expected message rebuilds the id with the pattern
                             // record_events_of_b used. The loop bound of 4 assumes events_b holds
                             // four entries.
                             json a = events_b.at(i).args;
                             a["p_event_id"] = events_b.at(i).event_id;
                             return a;
                         },
                         400,
                         "Scan event e0000000-0000-4000-8000-0000000000c" + std::to_string(i) +
                             " was already recorded by another account."});
    // Last, as it registers a style for buyer A: B's style code is new for A, never "already registered".
    cases.push_back({Role::ShipmentFacility, "quenor_sample_style_register_v347",
                     [](const World&) { return json{{"p_origin_country", "Sri Lanka"}, {"p_style_code", kStyleB}}; }, 200,
                     "Style BONLY-7 registered for Sri Lanka."});
    // The style-registering case stays last because it changes A's data, which cases before it
    // must not see.
    return cases;
}

}  // namespace

// The fixture shares one TestCloud and one World across every TEST_F of the suite. Cases therefore
// see each other's effects, in the order the tests run.
class AccessMatrix : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One cloud per suite; make_world builds the accounts and buyers that tokens come from.
        cloud_ = new TestCloud();
        world_ = new World(make_world(*cloud_));
        // B's records are written straight to the store in one write transaction, not through the
        // functions under test.
        store::Tx tx(cloud_->db().connection(), store::TxMode::Write);
        // A building shipment of B, so dispatch, close and detail calls can name an existing
        // record.
        tx.exec("INSERT INTO shipments(id, client_id, origin_country, status, created_at) "
                "VALUES (?1, ?2, 'Sri Lanka', 'building', '2026-09-18T10:00:00.000Z')",
                {kShipmentB, world_->buyer_b});
        // A building sample draft of B with the fixed sample id.
        tx.exec("INSERT INTO sample_shipments(id, client_id, origin_country, status, created_at) "
                "VALUES (?1, ?2, 'Sri Lanka', 'building', '2026-09-18T10:00:00.000Z')",
                {kSampleB, world_->buyer_b});
        // A style registered only for buyer_b. The later unregistered messages depend on it not
        // existing for buyer A.
        domain::StyleInput style{"Sri Lanka", kStyleB, "B only", "Knit", 2026, "PO-B", std::nullopt, std::nullopt};
        // Inserts or updates the style for buyer B.
        domain::upsert_style(tx, world_->buyer_b, style, "import");
        const auto& origin = domain::require_origin("Sri Lanka");
        // Navy in slot 1 acting as buyer B: the colour and slot that manual_b and the rename and
        // delete cases name.
        domain::save_colour(tx, domain::Actor{world_->buyer_b, "", {}}, origin, kStyleB, "Navy", 1);
        // The first barcode returned becomes barcode_b; .at(0) throws if none is returned,
        // stopping setup.
        barcode_b = domain::ensure_style_skus(tx, world_->buyer_b, "Sri Lanka", kStyleB, {4}).at(0);
        // Puts B's barcode in stock at B's warehouse, under the fixed item id that item_b names.
        tx.exec("INSERT INTO stock_items(id, client_id, barcode, location_id, created_at, updated_at)"
                " VALUES (?1, ?2, ?3, ?4, '2026-09-18T10:00:00.000Z', '2026-09-18T10:00:00.000Z')",
                {kStockItemB, world_->buyer_b, barcode_b, world_->warehouse_b});
        // Committed before any call through the cloud, so those calls can see the rows.
        tx.commit();
        // Published only now, after the cloud and B's data exist, for scan_of_b to use.
        scan_cloud = cloud_;
        // Runs after the commit because B's adds need the style and barcode above.
        record_events_of_b();
    }

    // Buyer B's shipment staff adds one piece through each function that takes an event id.
    static void record_events_of_b() {
        // A shipment-facility account outside the world, for the buyer code given, so its events
        // belong to another buyer than every world account.
        cloud_->add_account("ship-b@world.example", "shipment_facility", {"BB"});
        // Token of the account just added; each add below is sent as B's staff.
        const std::string token = cloud_->sign_in("ship-b@world.example").access_token;
        // The sample add's arguments: B's style in slot 1, size M, one piece.
        const json sample = {{"p_origin_country", "Sri Lanka"}, {"p_style_code", kStyleB}, {"p_sample_stage", "fit"},
                             {"p_size", "M"}, {"p_colour_slot", 1}, {"p_qty", 1}};
        // One argument set per entry of events_b_functions(), in the same order.
        std::vector<json> args = {
            {{"p_origin_country", "Sri Lanka"}, {"p_barcode", barcode_b}},
            {{"p_origin_country", "Sri Lanka"}, {"p_style_code", kStyleB}, {"p_colour", "Navy"}, {"p_colour_slot", 1},
             {"p_size", "M"}, {"p_qty", 1}},
            sample,
            nullptr,  // the sample scan scans the code the sample add made
        };
        // Sends each add once as B, recording what was sent.
        for (std::size_t i = 0; i < args.size(); ++i) {
            // The index becomes the last character of the id. scope_cases expects the refusal to
            // quote exactly this id.
            const std::string event_id = "e0000000-0000-4000-8000-0000000000c" + std::to_string(i);
            json a = args[i];
            a["p_event_id"] = event_id;
            // The call is made with p_event_id included, as B's staff sends it.
            Reply r = cloud_->rpc(token, events_b_functions()[i], a);
            // Any failed add aborts setup, because the replay cases would otherwise test events
            // that were never recorded.
            if (r.status != 200) throw std::runtime_error(events_b_functions()[i] + " for buyer B: " + r.text);
            // Removed so the stored arguments can be replayed with the id set again.
            a.erase("p_event_id");
            // Stores the function, id and arguments at the same index the replay loop reads.
            events_b.push_back({events_b_functions()[i], event_id, a});
            // The sample sku returned by the add at index 2 is the code the scan at index 3 sends.
            // It must be filled in before that iteration.
            if (i == 2) args[3] = {{"p_origin_country", "Sri Lanka"}, {"p_code", r.body["sample_sku"]}};
        }
    }
    // Deletes the world before the cloud it was built from.
    static void TearDownTestSuite() {
        delete world_;
        delete cloud_;
    }
    // Set once by SetUpTestSuite and shared by every TEST_F.
    static inline TestCloud* cloud_ = nullptr;
    // Holds the tokens and buyer, warehouse and id values used by every case.
    static inline World* world_ = nullptr;
};


// Fails on a duplicated row, on a registered function without a row, and on a row naming no
// registered function.
TEST_F(AccessMatrix, EveryRegisteredFunctionHasARow) {
    rpc::Registry registry;
    rpc::register_all(registry);
    std::set<std::string> rows;
    // insert(...).second is false when the name is already present, which flags a second row.
    for (const auto& r : matrix()) EXPECT_TRUE(rows.insert(r.function).second) << "two rows for " << r.function;
    // Every name the registry holds must have a row here.
    for (const auto& name : registry.names()) EXPECT_TRUE(rows.count(name)) << name << " has no row in the access matrix";
    // Every row must name a function the registry holds.
    for (const auto& name : rows) EXPECT_NE(registry.find(name), nullptr) << name << " is in the matrix but not registered";
}

// Calls every row as every role. Allowed roles need only avoid 401 and 403; refused ones need
// exactly 403 and the exact text from refusal_for.
TEST_F(AccessMatrix, EveryRoleIsAllowedOrRefusedAsDeclared) {
    for (const auto& row : matrix()) {
        for (Role role : domain::all_roles()) {
            // One call per function and role, each with the row's arguments built from the shared
            // world.
            Reply r = cloud_->rpc(world_->token(role), row.function, row.args(*world_));
            // The role's bit in row.allowed decides which branch is checked.
            const bool allowed = domain::has(row.allowed, role);
            if (allowed) {
                EXPECT_NE(r.status, 403) << row.function << " as " << domain::role_name(role) << ": " << r.text;
                EXPECT_NE(r.status, 401) << row.function << " as " << domain::role_name(role) << ": " << r.text;
            } else {
                EXPECT_EQ(r.status, 403) << row.function << " as " << domain::role_name(role) << ": " << r.text;
                EXPECT_EQ(r.body.value("message", ""), refusal_for(row.allowed, role)) << row.function << " as "
                                                                                  << domain::role_name(role);
            }
        }
    }
}

// Keeps the table honest against the registry's own declarations. Rows absent from the registry
// are skipped here, as the first test reports them.
TEST_F(AccessMatrix, DeclaredRolesMatchTheRegistry) {
    rpc::Registry registry;
    rpc::register_all(registry);
    for (const auto& row : matrix())
        if (const auto* f = registry.find(row.function)) {
            // The roles declared in the registry must equal the row's allowed set exactly.
            EXPECT_EQ(f->roles, row.allowed) << row.function;
            // Scopes are compared by name.
            EXPECT_EQ(rpc::scope_name(f->scope), rpc::scope_name(row.scope)) << row.function;
        }
}

// Every function that works for a buyer, or takes a buyer's id, has a case naming buyer B.
TEST_F(AccessMatrix, EveryBuyerScopedFunctionHasACaseNamingAnotherBuyer) {
    // Gathers each function that has at least one case naming buyer B.
    std::set<std::string> covered;
    for (const auto& c : scope_cases()) covered.insert(c.function);
    for (const auto& row : matrix()) {
        // Every buyer-scoped row needs a case, and so does select_client: it is unscoped, yet it
        // takes a buyer id.
        if (row.scope != kUnscoped || row.function == "quenor_inventory_select_client_v426") {
            EXPECT_TRUE(covered.count(row.function)) << row.function << " (" << rpc::scope_name(row.scope)
                                                     << ") has no case naming another buyer";
        }
    }
}

// A plain test, needing no cloud, that checks registry.add against scope and parameter mismatches.
TEST(Scope, ADeclarationThatContradictsItselfIsRefused) {
    rpc::Registry registry;
    // Returns null; it is never called, since only registration is checked.
    auto handler = [](rpc::Call&) { return json(nullptr); };
    const rpc::Shape answer = rpc::ans::object({});
    // Named-buyer scope without a declared p_client_id parameter is rejected with logic_error.
    EXPECT_THROW(registry.add({"f_named", {}, answer, static_cast<Roles>(Role::Owner), kOneBuyerNamed,
                               store::TxMode::Read, handler}),
                 std::logic_error)
        << "named by p_client_id without declaring it";
    // The opposite mismatch: p_client_id declared under kOneBuyer, a scope that ignores it.
    EXPECT_THROW(registry.add({"f_hidden", {{"p_client_id", rpc::Type::Id}}, answer, static_cast<Roles>(Role::Owner),
                               kOneBuyer, store::TxMode::Read, handler}),
                 std::logic_error)
        << "declares p_client_id that its scope ignores";
    // Named scope together with a declared p_client_id is accepted.
    EXPECT_NO_THROW(registry.add({"f_ok", {{"p_client_id", rpc::Type::Id}}, answer, static_cast<Roles>(Role::Owner),
                                  kOneBuyerNamed, store::TxMode::Read, handler}));
}

// Runs every scope case with the exact expected status, then checks that B's shipment was left
// unchanged.
TEST_F(AccessMatrix, AnotherBuyersRecordsAreRefused) {
    for (const auto& c : scope_cases()) {
        // Each case calls as an account of buyer A.
        Reply r = cloud_->rpc(world_->token(c.role), c.function, c.args(*world_));
        // The exact expected status is checked before the message or the reply text.
        EXPECT_EQ(r.status, c.status) << c.function << " as " << domain::role_name(c.role) << ": " << r.text;
        // With an expected message, the text is compared exactly and no leak scan is done.
        if (!c.message.empty()) {
            EXPECT_EQ(r.body.value("message", ""), c.message) << c.function << " as " << domain::role_name(c.role);
            continue;
        }
        // The leak scan looks for B's shipment and sample ids, B's buyer id, B's style prefix and
        // B's barcode anywhere in the raw reply text.
        for (const std::string& b : {kShipmentB, kSampleB, world_->buyer_b, std::string("BONLY"), barcode_b})
            EXPECT_EQ(r.text.find(b), std::string::npos) << c.function << " shows buyer B's " << b << ": " << r.text;
    }
    // After all cases, B's shipment must still be building: the dispatch and close cases must not
    // have changed it.
    store::Tx tx(cloud_->db().connection(), store::TxMode::Read);
    // query_one's result is dereferenced directly, which needs the row inserted in setup to still
    // exist.
    EXPECT_EQ(tx.query_one("SELECT status FROM shipments WHERE id = ?1", {kShipmentB})->text("status"), "building")
        << "buyer B's draft was touched";
}

// Server functions: one row each, as for database functions.
struct ServerRow {
    // The server function's name as the server registry lists it.
    std::string function;
    // The roles allowed to call it, compared exactly with the server registry's declaration.
    Roles allowed;
    // The declared buyer scope, compared by name with the server registry's.
    Scope scope;
    // A raw request body; not every body is JSON.
    std::string body;
};

// One row per server function. Bodies are only meant to get the allowed roles past the rights
// check.
std::vector<ServerRow> server_matrix() {
    return {
        {"quenor-vantle-staff-one-click",
         Role::Owner | Role::ShipmentFacility | Role::InventoryManager | Role::SalesErp | Role::Group, kUnscoped,
         R"({"workspace":"inventory_manager"})"},
        {"quenor-vantle-manifest-export-v343",
         Role::Owner | Role::ShipmentFacility | Role::InventoryManager | Role::Group, kBuyerOrCompany,
         R"({"shipment_id":null})"},
        {"quenor-vantle-download-bridge-v367", domain::kEveryRole, kUnscoped, "a,b"},
        {"quenor-vantle-labels-v431", kShipmentReaders, kBuyerOrCompany, R"({"shipment_id":null})"},
        {"quenor-vantle-fabric-labels-v431", kFabric, kUnscoped, R"({"lot_id":null})"},
    };
}

// Server-function calls naming buyer B's records, as scope_cases() for database functions.
struct ServerScopeCase {
    Role role;
    std::string function;
    std::string body;
    int status;
    std::string error;
};

std::vector<ServerScopeCase> server_scope_cases() {
    // Server functions take a raw body, so the arguments are serialised to JSON text.
    const std::string shipment_b = json{{"shipment_id", kShipmentB}}.dump();
    // B's sample draft id, in the body shape the labels function takes.
    const std::string sample_b = json{{"sample_shipment_id", kSampleB}}.dump();
    // Filled per shipment-reading staff role below.
    std::vector<ServerScopeCase> cases;
    // Each staff role names B's shipment to both functions, and B's sample draft to the labels
    // function.
    for (Role r : {Role::ShipmentFacility, Role::InventoryManager, Role::Group}) {
        // B's shipment is answered not found by the manifest export.
        cases.push_back({r, "quenor-vantle-manifest-export-v343", shipment_b, 404, "Shipment not found."});
        // B's shipment is answered not found by the labels function.
        cases.push_back({r, "quenor-vantle-labels-v431", shipment_b, 404, "Shipment not found."});
        // B's sample draft is answered not found by the labels function.
        cases.push_back({r, "quenor-vantle-labels-v431", sample_b, 404, "Sample shipment not found."});
    }
    // The cases, in role order.
    return cases;
}

// Checks the table against the server registry, then calls each function as every role. Refusals
// carry their text under "error", not "message".
TEST_F(AccessMatrix, EveryServerFunctionHasARowAndIsGuardedAsDeclared) {
    // A fresh server registry, filled the same way the server fills its own.
    rpc::ServerRegistry registry;
    // Registers every server function, so every name it holds can be checked against a row.
    rpc::register_server_functions(registry);
    // Names of the server rows; a set, so duplicate rows are not caught here.
    std::set<std::string> rows;
    // Collects the server rows' names.
    for (const auto& r : server_matrix()) rows.insert(r.function);
    // Every server function registered must have a row.
    for (const auto& name : registry.names()) EXPECT_TRUE(rows.count(name)) << name << " has no row in the server matrix";
    // Every server row is checked against the registry and then called as every role.
    for (const auto& row : server_matrix()) {
        // ASSERT ends the test, so the dereferences that follow never see null.
        ASSERT_NE(registry.find(row.function), nullptr) << row.function;
        // Roles must equal the server registry's exactly.
        EXPECT_EQ(registry.find(row.function)->roles, row.allowed) << row.function;
        // Scope names must match the server registry's.
        EXPECT_EQ(rpc::scope_name(registry.find(row.function)->scope), rpc::scope_name(row.scope)) << row.function;
        // Calls the function once per role.
        for (Role role : domain::all_roles()) {
            // Each call sends the row's body under the role's token.
            Reply r = cloud_->function(world_->token(role), row.function, row.body);
            // The role's bit in row.allowed decides which branch is checked.
            if (domain::has(row.allowed, role)) {
                // An allowed role must not be refused.
                EXPECT_NE(r.status, 403) << row.function << " as " << domain::role_name(role) << ": " << r.text;
                // An allowed role must not be unauthenticated.
                EXPECT_NE(r.status, 401) << row.function << " as " << domain::role_name(role) << ": " << r.text;
            } else {
                // A refused role must get exactly 403.
                EXPECT_EQ(r.status, 403) << row.function << " as " << domain::role_name(role) << ": " << r.text;
                // The refusal text is read from the "error" field.
                EXPECT_EQ(r.body.value("error", ""), refusal_for(row.allowed, role)) << row.function << " as "
                                                                                << domain::role_name(role);
            }
        }
    }
}

// Each case must give the exact status and error. Then every buyer-scoped server row must have had
// at least one case.
TEST_F(AccessMatrix, EveryBuyerScopedServerFunctionRefusesAnotherBuyersRecords) {
    // Collects each function that has at least one case naming buyer B.
    std::set<std::string> covered;
    // Records the function and then calls it as buyer A's staff.
    for (const auto& c : server_scope_cases()) {
        // Marks the function as covered.
        covered.insert(c.function);
        // The call carries B's id in the body.
        Reply r = cloud_->function(world_->token(c.role), c.function, c.body);
        // The exact expected status is checked first.
        EXPECT_EQ(r.status, c.status) << c.function << " as " << domain::role_name(c.role) << ": " << r.text;
        // A non-object reply is compared as whole text against the expected error.
        EXPECT_EQ(r.body.is_object() ? r.body.value("error", "") : r.text, c.error)
            << c.function << " as " << domain::role_name(c.role);
    }
    // Goes over every server row.
    for (const auto& row : server_matrix()) {
        // Every server row whose scope is not kUnscoped needs at least one case.
        if (row.scope != kUnscoped) {
            // Reports a buyer-scoped server function that no case names.
            EXPECT_TRUE(covered.count(row.function)) << row.function << " has no case naming another buyer";
        }
    }
}

// register_all already includes the portal functions, so registering them again must throw. The
// same holds for the staff one-click server function.
TEST(Registry, HoldsEachNameOnceAndTheSignInFunctions) {
    // A fresh registry, so the throw below can only come from the second registration.
    rpc::Registry registry;
    // Registers everything, the sign-in functions among them.
    rpc::register_all(registry);
    // A second registration is expected to throw logic_error.
    EXPECT_THROW(rpc::register_portal(registry), std::logic_error) << "a second registration must be refused";
    for (const char* name : {"quenor_inventory_portal_context_v426", "quenor_inventory_select_client_v426",
                             "quenor_company_session_context_v299", "quenor_scanner_start_session",
                             "quenor_scanner_finish_session"})
        EXPECT_NE(registry.find(name), nullptr) << name;
    // A separate server registry for the staff one-click check.
    rpc::ServerRegistry server;
    // Registers every server function, staff one-click included.
    rpc::register_server_functions(server);
    // Registering staff one-click again must throw as well.
    EXPECT_THROW(rpc::register_staff_one_click(server), std::logic_error);
}

}  // namespace quenor::testing
