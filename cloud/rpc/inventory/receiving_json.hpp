// What a receiving desk draws after a scan, added to the movement record of a receive event:
// the shipment's status and the line the piece counted on, as they are now, so that the desk
// updates that line (and its totals, the sums of its lines) from the scan's own answer, with no
// second call.
#pragma once

#include <nlohmann/json.hpp>

#include "domain/inventory/receiving.hpp"
#include "domain/inventory/stock_ledger.hpp"

namespace quenor::rpc {

inline nlohmann::json receiving_figures_json(const domain::ReceivingFigures& f) {
    return {{"expected", f.expected}, {"received", f.received}, {"missing", f.missing}, {"over", f.extra}};
}

/// `record` (a movement record) with the receiving fields when the movement received a piece.
inline nlohmann::json with_receiving(store::Tx& tx, const domain::Actor& actor, const domain::Movement& m,
                                     nlohmann::json record) {
    if (m.operation != "receive_shipment") return record;
    const auto state = domain::receiving_state(tx, actor, m.reference, m.barcode);
    if (!state) return record;
    nlohmann::json line = receiving_figures_json(state->line.figures);
    line["barcode"] = state->line.barcode;
    line["style_code"] = state->line.style_code;
    line["colour"] = state->line.colour;
    line["size"] = state->line.size;
    record["shipment_id"] = state->shipment_id;
    record["shipment_status"] = state->status;
    record["line"] = line;
    return record;
}

}  // namespace quenor::rpc
