// What the inventory, sales and owner pages read: the day's figures, the movement history, the
// alert counts and the notifications.
#include "domain/inventory/dashboards.hpp"
#include "domain/inventory/receiving.hpp"
#include "domain/inventory/stock_views.hpp"
#include "rpc/inventory/movement_json.hpp"
#include "rpc/inventory/sales_terminal.hpp"
#include "rpc/registry.hpp"

namespace quenor::rpc {

using domain::Role;

namespace {

// The stock desks read the day's figures; the activity page adds Owner to this set.
constexpr domain::Roles kStockDesks = Role::InventoryManager | Role::SalesErp | Role::Group;
// Shared by alerts and notifications_page, so the same three roles read both.
constexpr domain::Roles kAlertReaders = Role::Owner | Role::InventoryManager | Role::Group;
// The owner reads every buyer's movements unless p_client_id names one.
constexpr Scope kBuyerOrCompanyNamed{Buyers::OneOrCompany, true};

// p_client_id is not read in the handler, which passes only the checked day start and the location
// filter; the five counts must match stock_figures_shape.
Function dashboard() {
    return {"quenor_inventory_dashboard_v299",
            {{"p_client_id", Type::Id, nullptr},
             {"p_day_start", Type::Text, nullptr, false, 64},
             {"p_location_id", Type::Id, nullptr}},
            stock_figures_shape(),
            kStockDesks,
            kOneBuyerNamed,
            store::TxMode::Read,
            [](Call& call) -> json {
                // checked_instant gets the parameter name so that a bad value is reported against
                // p_day_start.
                const auto day_start = domain::checked_instant(call.filter("p_day_start"), "p_day_start");
                const auto f = domain::stock_figures(call.tx, call.actor, day_start, call.filter("p_location_id"));
                return {{"on_hand", f.on_hand},
                        {"received", f.received},
                        {"retail_sold", f.retail_sold},
                        {"online_sold", f.online_sold},
                        {"returns", f.returns}};
            }};
}

Function activity_page() {
    return {"quenor_inventory_activity_page_v299",
            {{"p_search", Type::Text, nullptr, false, 200},
             {"p_operation", Type::Text, nullptr, false, 100},
             {"p_limit", Type::Integer, 50},
             {"p_offset", Type::Integer, 0},
             {"p_client_id", Type::Id, nullptr},
             {"p_location_id", Type::Id, nullptr}},
            ans::object({{"rows", ans::list(movement_shape())}}),
            kStockDesks | Role::Owner,
            kBuyerOrCompanyNamed,
            store::TxMode::Read,
            [](Call& call) -> json {
                // Search, operation and location narrow the history; p_limit defaults to 50 and
                // p_offset to 0.
                const auto moved =
                    domain::activity_page(call.tx, call.actor, call.filter("p_search"), call.filter("p_operation"),
                                          call.filter("p_location_id"), call.integer("p_limit").value_or(50),
                                          call.integer("p_offset").value_or(0));
                json rows = json::array();
                // Every row goes through movement_json, so each entry meets movement_shape.
                for (const auto& m : moved) rows.push_back(movement_json(m));
                return {{"rows", rows}};
            }};
}

// Combines two domain reads in one read transaction: the alert counts and up to p_limit receiving
// alert rows, 25 by default.
Function alerts() {
    return {
        "quenor_inventory_alerts_v316",
        {{"p_limit", Type::Integer, 25}},
        ans::object({{"incoming_shipments", ans::integer},
                     {"variance_shipments", ans::integer},
                     {"low_stock_skus", ans::integer},
                     {"out_of_stock_skus", ans::integer},
                     {"rows", ans::list(ans::object({{"kind", ans::text},
                                                     {"message", ans::text},
                                                     {"reference", ans::text},
                                                     {"shipment_id", ans::text},
                                                     {"created_at", ans::text}}))}}),
        kAlertReaders,
        kBuyerOrCompany,
        store::TxMode::Read,
        [](Call& call) -> json {
            // The low-stock threshold comes from the server settings, not from the caller.
            const auto a = domain::alert_counts(call.tx, call.actor, call.settings.low_stock_threshold);
            json rows = json::array();
            for (const auto& r : domain::receiving_alerts(call.tx, call.actor, call.integer("p_limit").value_or(25)))
                rows.push_back({{"kind", r.kind},
                                {"message", r.message},
                                {"reference", r.reference},
                                {"shipment_id", r.shipment_id},
                                {"created_at", r.created_at}});
            return {{"incoming_shipments", a.incoming_shipments},
                    {"variance_shipments", a.variance_shipments},
                    {"low_stock_skus", a.low_stock_skus},
                    {"out_of_stock_skus", a.out_of_stock_skus},
                    {"rows", rows}};
        }};
}

// The unread count comes from the page result itself, not from the rows; read_at is null when a
// notification has none; p_limit defaults to 50.
Function notifications_page() {
    return {"quenor_notifications_page_v316",
            {{"p_limit", Type::Integer, 50}},
            ans::object({{"unread", ans::integer},
                         {"rows", ans::list(ans::object({{"title", ans::text},
                                                         {"message", ans::text},
                                                         {"created_at", ans::text},
                                                         {"read_at", ans::or_null(ans::text)}}))}}),
            kAlertReaders,
            kBuyerOrCompany,
            store::TxMode::Read,
            [](Call& call) -> json {
                const auto page = domain::notifications_page(call.tx, call.actor, call.integer("p_limit").value_or(50));
                json rows = json::array();
                for (const auto& n : page.rows)
                    rows.push_back({{"title", n.title},
                                    {"message", n.message},
                                    {"created_at", n.created_at},
                                    {"read_at", opt(n.read_at)}});
                return {{"unread", page.unread}, {"rows", rows}};
            }};
}

}  // namespace

void register_inventory_overview(Registry& r) {
    // Each Function is copied from the list and then moved into the registry.
    for (auto f : {dashboard(), activity_page(), alerts(), notifications_page()}) r.add(std::move(f));
}

}  // namespace quenor::rpc
