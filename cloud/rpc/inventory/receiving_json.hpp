// What a receiving desk draws after a scan, added to the movement record of a receive event:
// the shipment's status and the line the piece counted on, as they are now, so that the desk
// updates that line (and its totals, the sums of its lines) from the scan's own answer, with no
// second call; and, when the event carries `receiving_read_at` (the `read_at` of the last answer
// the desk drew: the shipment detail's or a scan's), the lines other desks changed since then.
#pragma once

#include <nlohmann/json.hpp>

#include "domain/inventory/receiving.hpp"
#include "domain/inventory/stock_ledger.hpp"
#include "rpc/registry.hpp"

namespace quenor::rpc {

inline Shape receiving_figures_shape() {
    return ans::object(
        {{"expected", ans::integer}, {"received", ans::integer}, {"missing", ans::integer}, {"over", ans::integer}});
}

inline Shape receiving_line_shape() {
    return ans::with(receiving_figures_shape(), {{"barcode", ans::text},
                                                 {"style_code", ans::text},
                                                 {"colour", ans::text},
                                                 {"size", ans::text},
                                                 {"sort_key", ans::text}});
}

// What a received piece's movement record adds (with_receiving), and what a desk that sent
// `receiving_read_at` gets besides (add_receiving_changes).
inline std::vector<AnswerField> receiving_fields() {
    return {
        ans::sometimes("shipment_id", ans::text),         ans::sometimes("shipment_status", ans::text),
        ans::sometimes("line", receiving_line_shape()),   ans::sometimes("read_at", ans::text),
        ans::sometimes("changes_complete", ans::boolean), ans::sometimes("changes", ans::list(receiving_line_shape()))};
}

inline nlohmann::json receiving_figures_json(const domain::ReceivingFigures& f) {
    return {{"expected", f.expected}, {"received", f.received}, {"missing", f.missing}, {"over", f.extra}};
}

inline nlohmann::json receiving_line_json(const domain::ReceivingLine& l) {
    nlohmann::json line = receiving_figures_json(l.figures);
    line["barcode"] = l.barcode;
    line["style_code"] = l.style_code;
    line["colour"] = l.colour;
    line["size"] = l.size;
    line["sort_key"] = l.sort_key;
    return line;
}

/// `record` (a movement record) with the receiving fields when the movement received a piece.
inline nlohmann::json with_receiving(store::Tx& tx, const domain::Actor& actor, const domain::Movement& m,
                                     nlohmann::json record) {
    if (m.operation != "receive_shipment") return record;
    const auto state = domain::receiving_state(tx, actor, m.reference, m.barcode);
    if (!state) return record;
    record["shipment_id"] = state->shipment_id;
    record["shipment_status"] = state->status;
    record["line"] = receiving_line_json(state->line);
    return record;
}

/// The `receiving_read_at` of the batch's first event, when it is text.
inline std::optional<std::string> receiving_read_at(const nlohmann::json& args) {
    if (!args.is_object() || !args.contains("p_events")) return std::nullopt;
    const nlohmann::json& events = args.at("p_events");
    if (!events.is_array() || events.empty() || !events[0].is_object()) return std::nullopt;
    const nlohmann::json seen = events[0].value("receiving_read_at", nlohmann::json(nullptr));
    return seen.is_string() ? std::optional<std::string>(seen.get<std::string>()) : std::nullopt;
}

/// Whether the batch asks for the changes and its first record received a piece: checked before
/// any transaction, so a sale's scan opens none.
inline bool wants_receiving_changes(const nlohmann::json& args, const nlohmann::json& answer) {
    return receiving_read_at(args) && answer.is_array() && !answer.empty() && answer[0].is_object() &&
           answer[0].contains("shipment_id") && answer[0].at("shipment_id").is_string();
}

/// After the scan batch has committed, in a read of its own (reading every line other desks
/// write inside the scan's transaction would make concurrent scans of one shipment conflict on
/// PostgreSQL): when the first event carries `receiving_read_at` and the first record received a
/// piece, adds to that record `read_at` (to send with the next scan), `changes_complete` and
/// `changes` (domain::receiving_changes: every line changed since, as it is now; when not
/// complete, none, and the desk reads the shipment again). A backend that does not know the
/// field ignores it, and a desk that does not send it gets the record as before.
inline void add_receiving_changes(Call& call, nlohmann::json& answer) {
    nlohmann::json& record = answer[0];
    const auto c = domain::receiving_changes(call.tx, call.actor, record.at("shipment_id").get<std::string>(),
                                             *receiving_read_at(call.args));
    nlohmann::json lines = nlohmann::json::array();
    for (const auto& l : c.lines) lines.push_back(receiving_line_json(l));
    record["read_at"] = c.read_at;
    record["changes_complete"] = c.complete;
    record["changes"] = std::move(lines);
}

}  // namespace quenor::rpc
