// Live stock: the scan batches of the receiving and sales terminals, the stock list, and the
// inventory manager's corrections and deletions.
#include "domain/inventory/stock_ledger.hpp"
#include "domain/inventory/stock_views.hpp"
#include "rpc/inventory/movement_json.hpp"
#include "rpc/inventory/receiving_json.hpp"
#include "rpc/inventory/sales_terminal.hpp"
#include "rpc/registry.hpp"

namespace quenor::rpc {

using domain::Role;

namespace {

constexpr domain::Roles kScanners = Role::InventoryManager | Role::SalesErp | Role::Group;
constexpr domain::Roles kStockKeepers = Role::InventoryManager | Role::Group;

std::string text_field(const json& e, const char* name) {
    if (!e.is_object() || !e.contains(name)) return "";
    const json& v = e.at(name);
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
    return "";
}

// The texts of a scan event, checked before any work. The sales terminal's and the receiving
// desk's first event may also carry terminal_day_start and receiving_read_at (timestamps).
const std::vector<Field> kScanEventFields = {
    {"event_id", text_limit::kEventId},      {"barcode", text_limit::kCode},
    {"operation", text_limit::kCode},        {"reference", text_limit::kReference},
    {"location_id", text_limit::kCode},      {"terminal_day_start", text_limit::kCode},
    {"receiving_read_at", text_limit::kCode}};

// A scan event read leniently: a missing or mistyped field stays empty, and the ledger refuses
// it in its own order (the scanner session is checked before any event).
domain::ScanEvent scan_event(const json& e) {
    domain::ScanEvent s;
    s.event_id = text_field(e, "event_id");
    s.barcode = text_field(e, "barcode");
    s.operation = text_field(e, "operation");
    s.reference = text_field(e, "reference");
    if (e.is_object() && e.contains("delta") && e.at("delta").is_number_integer())
        s.delta = e.at("delta").get<std::int64_t>();
    const std::string location = text_field(e, "location_id");
    if (!location.empty()) s.location_id = location;
    return s;
}

Function scan_batch() {
    return {"quenor_scanner_scan_batch",
            {{"p_session_id", Type::Text, nullptr, false, 200},
             {"p_device_id", Type::Text, "", false, 200},
             {"p_events", Type::List, json::array(), false, text_limit::kDefault, kScanEventFields}},
            // A movement record per event; a received piece's with its shipment line, the first
            // with the other desks' changes or the till's view when its event asks for them.
            ans::list(ans::with(ans::with(movement_shape(), receiving_fields()),
                                {ans::sometimes("terminal", sales_terminal_shape(movement_shape()))})),
            kScanners,
            kOneBuyer,
            // Scans of many desks and tills at once wait for each other on the rows they change
            // (a locking write) rather than being refused and run again.
            store::TxMode::LockingWrite,
            [](Call& call) -> json {
                std::vector<domain::ScanEvent> events;
                for (const auto& e : call.raw("p_events")) events.push_back(scan_event(e));
                const auto moved = domain::record_scans(call.tx, call.actor, call.text("p_session_id").value_or(""),
                                                        call.text("p_device_id").value_or(""), events);
                json out = json::array();
                for (const auto& m : moved) out.push_back(with_receiving(call.tx, call.actor, m, movement_json(m)));
                return out;
            },
            // Read once the scans have committed, so that no scan's transaction reads what every
            // other scan changes.
            AfterCommit{[](const json& args, const json& answer) {
                            return wants_receiving_changes(args, answer) || wants_sales_terminal_view(args, answer);
                        },
                        [](Call& call, json& answer) {
                            if (wants_receiving_changes(call.args, answer)) add_receiving_changes(call, answer);
                            if (wants_sales_terminal_view(call.args, answer)) add_sales_terminal_view(call, answer);
                        }}};
}

Function stock_page() {
    return {"quenor_scanner_stock_page_v299",
            {{"p_search", Type::Text, nullptr, false, 200},
             {"p_limit", Type::Integer, 200},
             {"p_offset", Type::Integer, 0},
             {"p_client_id", Type::Id, nullptr},
             {"p_location_id", Type::Id, nullptr}},
            ans::object({{"rows", ans::list(ans::object({{"id", ans::text},
                                                         {"style_code", ans::text},
                                                         {"colour", ans::text},
                                                         {"size", ans::text},
                                                         {"barcode", ans::text},
                                                         {"location_id", ans::text},
                                                         {"location", ans::text},
                                                         {"current_qty", ans::integer},
                                                         {"received", ans::integer},
                                                         {"retail_sold", ans::integer},
                                                         {"online_sold", ans::integer}}))}}),
            kScanners,
            kOneBuyerNamed,
            store::TxMode::Read,
            [](Call& call) -> json {
                const auto items =
                    domain::stock_page(call.tx, call.actor, call.filter("p_search"), call.filter("p_location_id"),
                                       call.integer("p_limit").value_or(200), call.integer("p_offset").value_or(0));
                json rows = json::array();
                for (const auto& i : items)
                    rows.push_back({{"id", i.id},
                                    {"style_code", i.style_code},
                                    {"colour", i.colour},
                                    {"size", i.size},
                                    {"barcode", i.barcode},
                                    {"location_id", i.location_id},
                                    {"location", i.location},
                                    {"current_qty", i.current_qty},
                                    {"received", i.received},
                                    {"retail_sold", i.retail_sold},
                                    {"online_sold", i.online_sold}});
                return {{"rows", rows}};
            }};
}

Function adjust_item() {
    return {"quenor_inventory_adjust_item_v299",
            {{"p_item_id", Type::Id, nullptr, true},
             {"p_location_id", Type::Id, nullptr},
             {"p_new_qty", Type::Integer, nullptr, true},
             {"p_reason", Type::Text, "", false, 1000},
             {"p_device_id", Type::Text, "", false, 200}},
            ans::object({{"ok", ans::boolean}}),
            kStockKeepers,
            kOneBuyer,
            store::TxMode::Write,
            [](Call& call) -> json {
                domain::adjust_item(call.tx, call.actor, call.need_text("p_item_id"), call.filter("p_location_id"),
                                    call.need_integer("p_new_qty"), call.text("p_reason").value_or(""),
                                    call.text("p_device_id").value_or(""));
                return {{"ok", true}};
            }};
}

Function delete_item() {
    return {"quenor_inventory_delete_item_v299",
            {{"p_item_id", Type::Id, nullptr, true},
             {"p_reason", Type::Text, "", false, 1000},
             {"p_device_id", Type::Text, "", false, 200}},
            ans::object({{"ok", ans::boolean}}),
            kStockKeepers,
            kOneBuyer,
            store::TxMode::Write,
            [](Call& call) -> json {
                domain::delete_item(call.tx, call.actor, call.need_text("p_item_id"),
                                    call.text("p_reason").value_or(""), call.text("p_device_id").value_or(""));
                return {{"ok", true}};
            }};
}

}  // namespace

void register_stock(Registry& r) {
    for (auto f : {scan_batch(), stock_page(), adjust_item(), delete_item()}) r.add(std::move(f));
}

}  // namespace quenor::rpc
