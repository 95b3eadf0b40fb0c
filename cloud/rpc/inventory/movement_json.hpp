// A stock movement as every page reads it (the scan answer and the activity rows).
#pragma once

#include <nlohmann/json.hpp>

#include "domain/inventory/stock_ledger.hpp"
#include "rpc/answer.hpp"

namespace quenor::rpc {

// Only event_id may be null; this must list the same keys as movement_json below.
inline Shape movement_shape() {
    return ans::object({{"event_id", ans::or_null(ans::text)},
                        {"operation", ans::text},
                        {"quantity_change", ans::integer},
                        {"quantity_after", ans::integer},
                        {"reference", ans::text},
                        {"scanned_at", ans::text},
                        {"scanned_by_label", ans::text},
                        {"style_code", ans::text},
                        {"colour", ans::text},
                        {"size", ans::text},
                        {"barcode", ans::text},
                        {"location_id", ans::text},
                        {"location", ans::text}});
}

// An empty event_id becomes JSON null so the row meets the or_null(text) entry of movement_shape;
// every other field is copied as it stands.
inline nlohmann::json movement_json(const domain::Movement& m) {
    return {{"event_id", m.event_id.empty() ? nlohmann::json(nullptr) : nlohmann::json(m.event_id)},
            {"operation", m.operation},
            {"quantity_change", m.quantity_change},
            {"quantity_after", m.quantity_after},
            {"reference", m.reference},
            {"scanned_at", m.scanned_at},
            {"scanned_by_label", m.scanned_by_label},
            {"style_code", m.style_code},
            {"colour", m.colour},
            {"size", m.size},
            {"barcode", m.barcode},
            {"location_id", m.location_id},
            {"location", m.location}};
}

}  // namespace quenor::rpc
