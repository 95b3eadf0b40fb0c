// The fabric workspace: dashboard, roll ledger, roll scan and movements, the roll actions and lot
// receiving. Every function runs only under a fabric sign-in (Role::Fabric; the call guard refuses
// a main sign-in) and has no buyer scope: fabric belongs to the company.
#include <cmath>
#include <limits>

#include "domain/fabric/fabric_lots.hpp"
#include "domain/fabric/fabric_rolls.hpp"
#include "domain/fabric/roll_status.hpp"
#include "rpc/registry.hpp"
#include "rpc/workspaces.hpp"

namespace quenor::rpc {

using domain::Role;

namespace {

// The role set every fabric call registers with.
constexpr domain::Roles kFabric = kFabricOnly;

// A length or measure as sent: a JSON number, or text that is wholly a number. Anything else is
// not a number (NaN), which the domain refuses with its own sentence; null is nothing.
std::optional<double> length_of(const json& v) {
    // Null means no value was sent, unlike NaN, which means something unreadable was sent.
    if (v.is_null()) return std::nullopt;
    // A JSON number, integer or not, is read as a double.
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        try {
            std::size_t used = 0;
            // stod skips leading white space but stops at the first byte it cannot use. " 12.5"
            // gives 12.5, while "12.5m" and "12.5 " each use 4 of 5 bytes and fall through to NaN.
            const double d = std::stod(s, &used);
            if (used == s.size()) return d;
        } catch (...) {}
    }
    // Reached by text with no leading number, such as "abc" (stod throws and the catch swallows
    // it), by partly used text, and by booleans, lists and objects.
    return std::numeric_limits<double>::quiet_NaN();
}

// Whole quantities are written as whole numbers (50, not 50.0), the rest in their shortest form.
json qty(std::int64_t micro) {
    // A quantity that kFabricMicro divides evenly is answered as the integer quotient, with no
    // fraction; any other goes through from_micro.
    if (micro % domain::kFabricMicro == 0) return micro / domain::kFabricMicro;
    return domain::from_micro(micro);
}
// An absent measure such as gsm or width becomes JSON null.
json opt_number(const std::optional<double>& v) { return v ? json(*v) : json(nullptr); }

// A roll as every fabric call answers it (roll_json). Quantities are numbers: whole ones are
// written without decimals.
const Shape kRoll = ans::object({{"id", ans::text},
                                 {"barcode", ans::text},
                                 {"fabric_code", ans::text},
                                 {"fabric_name", ans::text},
                                 {"roll_no", ans::integer},
                                 {"origin_country", ans::text},
                                 {"colour", ans::or_null(ans::text)},
                                 {"composition", ans::or_null(ans::text)},
                                 {"gsm", ans::or_null(ans::number)},
                                 {"width_value", ans::or_null(ans::number)},
                                 {"width_unit", ans::text},
                                 {"supplier", ans::or_null(ans::text)},
                                 {"mill", ans::or_null(ans::text)},
                                 {"batch_lot", ans::or_null(ans::text)},
                                 {"notes", ans::or_null(ans::text)},
                                 {"unit", ans::text},
                                 {"initial_qty", ans::number},
                                 {"remaining_qty", ans::number},
                                 {"used_qty", ans::number},
                                 {"status", ans::text},
                                 {"assigned_style", ans::or_null(ans::text)},
                                 {"location", ans::text},
                                 {"location_id", ans::text},
                                 {"rack", ans::or_null(ans::text)},
                                 {"bin", ans::or_null(ans::text)},
                                 {"received_at", ans::text},
                                 {"updated_at", ans::text},
                                 {"lot_rolls_left", ans::or_null(ans::integer)},
                                 {"lot_rolls_total", ans::or_null(ans::integer)}});

// Quantities go through qty and measures through opt_number. Absent texts and lot counts become
// null, and nothing is computed here.
json roll_json(const domain::FabricRoll& r) {
    return {{"id", r.id},
            {"barcode", r.barcode},
            {"fabric_code", r.fabric_code},
            {"fabric_name", r.fabric_name},
            {"roll_no", r.roll_no},
            {"origin_country", r.origin_country},
            {"colour", opt(r.colour)},
            {"composition", opt(r.composition)},
            {"gsm", opt_number(r.gsm)},
            {"width_value", opt_number(r.width_value)},
            {"width_unit", r.width_unit},
            {"supplier", opt(r.supplier)},
            {"mill", opt(r.mill)},
            {"batch_lot", opt(r.batch_lot)},
            {"notes", opt(r.notes)},
            {"unit", r.unit},
            {"initial_qty", qty(r.initial)},
            {"remaining_qty", qty(r.remaining)},
            {"used_qty", qty(r.used)},
            {"status", r.status},
            {"assigned_style", opt(r.assigned_style)},
            {"location", r.location},
            {"location_id", r.location_id},
            {"rack", opt(r.rack)},
            {"bin", opt(r.bin)},
            {"received_at", r.received_at},
            {"updated_at", r.updated_at},
            {"lot_rolls_left", r.lot_rolls_left ? json(*r.lot_rolls_left) : json(nullptr)},
            {"lot_rolls_total", r.lot_rolls_total ? json(*r.lot_rolls_total) : json(nullptr)}};
}

// A movement holds quantity and status on each side of a change. Status before, reference and
// reason may be null.
const Shape kMovement = ans::object({{"id", ans::text},
                                     {"movement_type", ans::text},
                                     {"qty_before", ans::number},
                                     {"qty_after", ans::number},
                                     {"status_before", ans::or_null(ans::text)},
                                     {"status_after", ans::text},
                                     {"reference", ans::or_null(ans::text)},
                                     {"reason", ans::or_null(ans::text)},
                                     {"created_at", ans::text}});

// Both quantities go through qty, so whole values come out without decimals.
json movement_json(const domain::FabricMovement& m) {
    return {{"id", m.id},
            {"movement_type", m.movement_type},
            {"qty_before", qty(m.qty_before)},
            {"qty_after", qty(m.qty_after)},
            {"status_before", opt(m.status_before)},
            {"status_after", m.status_after},
            {"reference", opt(m.reference)},
            {"reason", opt(m.reason)},
            {"created_at", m.created_at}};
}

// Each call gets its own copy of the required barcode parameter, capped at 64 characters.
Param barcode_param() { return {"p_barcode", Type::Text, nullptr, true, 64}; }

Function dashboard() {
    // Metre and yard totals share one shape but are kept apart; each unit is summed on its own.
    const Shape remaining = ans::object({{"remaining", ans::number}});
    return {"quenor_fabric_dashboard_v353",
            {},
            ans::object({{"total_rolls", ans::integer},
                         {"rolls_left", ans::integer},
                         {"part_used_rolls", ans::integer},
                         {"rolls_used", ans::integer},
                         {"assigned_rolls", ans::integer},
                         {"unassigned_rolls", ans::integer},
                         {"unit_totals", ans::object({{"m", remaining}, {"yd", remaining}})}}),
            kFabric,
            kUnscoped,
            store::TxMode::Read,
            [](Call& call) -> json {
                // All counts and both totals come from one domain call in a read transaction. Only
                // the two remaining totals pass through qty.
                const auto d = domain::fabric_dashboard(call.tx);
                return {{"total_rolls", d.total_rolls},
                        {"rolls_left", d.rolls_left},
                        {"part_used_rolls", d.part_used_rolls},
                        {"rolls_used", d.rolls_used},
                        {"assigned_rolls", d.assigned_rolls},
                        {"unassigned_rolls", d.unassigned_rolls},
                        {"unit_totals",
                         {{"m", {{"remaining", qty(d.remaining_m)}}}, {"yd", {{"remaining", qty(d.remaining_yd)}}}}}};
            }};
}

// Search, status and assignment narrow the rows. p_assignment is declared with the default "all".
Function inventory_page() {
    return {"quenor_fabric_inventory_page_v353",
            {{"p_search", Type::Text, nullptr, false, 200},
             {"p_status", Type::Text, nullptr, false, 40},
             {"p_assignment", Type::Text, "all", false, 40},
             {"p_limit", Type::Integer, 40},
             {"p_offset", Type::Integer, 0}},
            ans::object({{"rows", ans::list(kRoll)}, {"total", ans::integer}}),
            kFabric,
            kUnscoped,
            store::TxMode::Read,
            [](Call& call) -> json {
                domain::RollFilter f;
                f.search = call.filter("p_search");
                f.status = call.filter("p_status");
                f.assignment = call.filter("p_assignment");
                // Limit and offset fall back to 40 and 0 when no integer comes back, matching the
                // declared defaults.
                f.limit = call.integer("p_limit").value_or(40);
                f.offset = call.integer("p_offset").value_or(0);
                const auto page = domain::fabric_roll_page(call.tx, f);
                json rows = json::array();
                for (const auto& r : page.rows) rows.push_back(roll_json(r));
                // total is passed as the domain counts it, beside this page's rows.
                return {{"rows", rows}, {"total", page.total}};
            }};
}

// Answers one roll by barcode. What an unknown barcode gives is left to domain::fabric_roll.
Function scan() {
    return {"quenor_fabric_scan_v353",
            {barcode_param()},
            kRoll,
            kFabric,
            kUnscoped,
            store::TxMode::Read,
            [](Call& call) -> json { return roll_json(domain::fabric_roll(call.tx, call.need_text("p_barcode"))); }};
}

// Lists one roll's movements, at most p_limit of them; the limit falls back to 50.
Function movements() {
    return {"quenor_fabric_movements_v353",
            {barcode_param(), {"p_limit", Type::Integer, 50}},
            ans::list(kMovement),
            kFabric,
            kUnscoped,
            store::TxMode::Read,
            [](Call& call) -> json {
                json out = json::array();
                for (const auto& m : domain::fabric_movements(call.tx, call.need_text("p_barcode"),
                                                              call.integer("p_limit").value_or(50)))
                    out.push_back(movement_json(m));
                return out;
            }};
}

// p_qty is declared Any, so a number or numeric text both reach length_of. Reference and reason
// are optional, up to 500 characters each.
Function use() {
    return {"quenor_fabric_use_v353",
            {barcode_param(),
             {"p_qty", Type::Any, nullptr},
             {"p_reference", Type::Text, nullptr, false, 500},
             {"p_reason", Type::Text, nullptr, false, 500}},
            kRoll,
            kFabric,
            kUnscoped,
            store::TxMode::Write,
            [](Call& call) -> json {
                // The actor goes to the domain with the change, and the roll the domain returns is
                // answered.
                return roll_json(domain::use_fabric(call.tx, call.actor, call.need_text("p_barcode"),
                                                    length_of(call.raw("p_qty")), call.text("p_reference"),
                                                    call.text("p_reason")));
            }};
}

// p_style_code is optional and may arrive absent; what no code means is left to
// domain::assign_roll_style.
Function assign_style() {
    return {"quenor_fabric_assign_style_v353",
            {barcode_param(), {"p_style_code", Type::Text, nullptr, false, 100}},
            kRoll,
            kFabric,
            kUnscoped,
            store::TxMode::Write,
            [](Call& call) -> json {
                return roll_json(domain::assign_roll_style(call.tx, call.actor, call.need_text("p_barcode"),
                                                           call.text("p_style_code")));
            }};
}

// Location, rack and bin are each optional. The location is an id, and rack and bin are texts of
// up to 100 characters.
Function move() {
    return {
        "quenor_fabric_move_v353",
        {barcode_param(),
         {"p_location_id", Type::Id, nullptr},
         {"p_rack", Type::Text, nullptr, false, 100},
         {"p_bin", Type::Text, nullptr, false, 100}},
        kRoll,
        kFabric,
        kUnscoped,
        store::TxMode::Write,
        [](Call& call) -> json {
            return roll_json(domain::move_roll(call.tx, call.actor, call.need_text("p_barcode"),
                                               call.text("p_location_id"), call.text("p_rack"), call.text("p_bin")));
        }};
}

// The new remaining quantity goes through length_of, so "12.5" and 12.5 arrive alike; the reason
// is optional.
Function adjust() {
    return {"quenor_fabric_adjust_v353",
            {barcode_param(), {"p_new_remaining", Type::Any, nullptr}, {"p_reason", Type::Text, nullptr, false, 500}},
            kRoll,
            kFabric,
            kUnscoped,
            store::TxMode::Write,
            [](Call& call) -> json {
                return roll_json(domain::adjust_roll(call.tx, call.actor, call.need_text("p_barcode"),
                                                     length_of(call.raw("p_new_remaining")), call.text("p_reason")));
            }};
}

// The status is required; which statuses are allowed is left to domain::set_roll_status.
Function set_status() {
    return {
        "quenor_fabric_set_status_v353",
        {barcode_param(), {"p_status", Type::Text, nullptr, true, 40}, {"p_reason", Type::Text, nullptr, false, 500}},
        kRoll,
        kFabric,
        kUnscoped,
        store::TxMode::Write,
        [](Call& call) -> json {
            return roll_json(domain::set_roll_status(call.tx, call.actor, call.need_text("p_barcode"),
                                                     call.need_text("p_status"), call.text("p_reason")));
        }};
}

// Receives a lot of rolls in one write call. The answer lists each new roll's sequence, first
// quantity and barcode.
Function create_lot() {
    return {
        "quenor_fabric_create_lot_v353",
        {{"p_fabric_name", Type::Text, nullptr, false, 200},
         {"p_origin_country", Type::Text, nullptr, false, 40},
         {"p_roll_quantities", Type::List, json::array()},
         {"p_colour", Type::Text, nullptr, false, 100},
         {"p_composition", Type::Text, nullptr, false, 200},
         {"p_gsm", Type::Any, nullptr},
         {"p_width_value", Type::Any, nullptr},
         {"p_width_unit", Type::Text, "in", false, 10},
         {"p_supplier", Type::Text, nullptr, false, 200},
         {"p_mill", Type::Text, nullptr, false, 200},
         {"p_batch_lot", Type::Text, nullptr, false, 200},
         {"p_stock_unit", Type::Text, "m", false, 10},
         {"p_location_id", Type::Id, nullptr},
         {"p_rack", Type::Text, nullptr, false, 100},
         {"p_bin", Type::Text, nullptr, false, 100},
         {"p_assigned_style_code", Type::Text, nullptr, false, 100},
         {"p_notes", Type::Text, nullptr, false, 1000}},
        ans::object(
            {{"lot_id", ans::text},
             {"fabric_code", ans::text},
             {"rolls", ans::list(ans::object(
                           {{"roll_seq", ans::integer}, {"initial_qty", ans::number}, {"barcode", ans::text}}))}}),
        kFabric,
        kUnscoped,
        store::TxMode::Write,
        [](Call& call) -> json {
            domain::LotInput in;
            // A missing fabric name or origin becomes empty text, so the domain refuses it with
            // its own sentence.
            in.fabric_name = call.text("p_fabric_name").value_or("");
            in.origin_country = call.text("p_origin_country").value_or("");
            // Declared a list with an empty default, so a missing list yields no quantities. Each
            // entry keeps its parsed length and its text: a string as sent, anything else as JSON
            // text, so 12.5 gives "12.5" and null gives "null".
            const json& list = call.raw("p_roll_quantities");
            // The count is refused before any quantity is read: a list of 100,000 costs nothing.
            if (list.size() <= domain::kMaxRollsPerLot)
                for (const json& q : list)
                    in.quantities.push_back({length_of(q), q.is_string() ? q.get<std::string>() : q.dump()});
            else
                in.quantities.resize(list.size());
            // The remaining optional texts are passed as they come.
            in.colour = call.text("p_colour");
            in.composition = call.text("p_composition");
            // gsm and width, like roll quantities, may be sent as numbers or numeric text.
            in.gsm = length_of(call.raw("p_gsm"));
            in.width_value = length_of(call.raw("p_width_value"));
            // The "in" and "m" fallbacks repeat the declared defaults for the width and stock
            // units.
            in.width_unit = call.text("p_width_unit").value_or("in");
            in.supplier = call.text("p_supplier");
            in.mill = call.text("p_mill");
            in.batch_lot = call.text("p_batch_lot");
            in.stock_unit = call.text("p_stock_unit").value_or("m");
            in.location_id = call.text("p_location_id");
            in.rack = call.text("p_rack");
            in.bin = call.text("p_bin");
            in.assigned_style = call.text("p_assigned_style_code");
            in.notes = call.text("p_notes");
            // The lot and all its rolls are created in this one write transaction, and the actor
            // goes with them.
            const auto lot = domain::create_fabric_lot(call.tx, call.actor, in);
            json rolls = json::array();
            for (const auto& r : lot.rolls)
                rolls.push_back({{"roll_seq", r.roll_seq}, {"initial_qty", qty(r.initial)}, {"barcode", r.barcode}});
            return {{"lot_id", lot.lot_id}, {"fabric_code", lot.fabric_code}, {"rolls", rolls}};
        }};
}

}  // namespace

// auto f copies each element, since an initializer_list holds its elements as const, and the copy
// is then moved into the registry.
void register_fabric(Registry& r) {
    for (auto f : {dashboard(), inventory_page(), scan(), movements(), use(), assign_style(), move(), adjust(),
                   set_status(), create_lot()})
        r.add(std::move(f));
}

}  // namespace quenor::rpc
