/*
 * Declares the shape of one sample shipment line and writes a domain sample line as JSON under
 * exactly those eleven keys. Both the sample shipment detail and the sample draft answers use this
 * pair, so a line reads the same wherever it appears.
 */
#include "rpc/shipments/sample_lines.hpp"

namespace quenor::rpc {

// The shape is a function-local static. It is built on the first call, and C++ makes that first
// construction happen once even when several threads call at the same time; later calls return the
// same object.
const Shape& sample_line_shape() {
    static const Shape shape = ans::object({{"sample_sku", ans::text},
                                            {"barcode", ans::text},
                                            {"style_code", ans::text},
                                            {"colour", ans::text},
                                            {"colour_slot", ans::integer},
                                            {"sample_stage", ans::text},
                                            {"sample_label", ans::text},
                                            {"sample_stage_code", ans::text},
                                            {"size", ans::text},
                                            {"quantity", ans::integer},
                                            {"sort_key", ans::text}});
    return shape;
}

// Each key written here matches a field of sample_line_shape() one for one. A field added to one
// of the two must be added to the other, or answers will no longer match their declared shape.
nlohmann::json sample_line_json(const domain::SampleLine& line) {
    return {{"sample_sku", line.sample_sku},
            {"barcode", line.barcode},
            {"style_code", line.style_code},
            {"colour", line.colour},
            {"colour_slot", line.colour_slot},
            {"sample_stage", line.sample_stage},
            {"sample_label", line.sample_label},
            {"sample_stage_code", line.sample_stage_code},
            {"size", line.size},
            {"quantity", line.quantity},
            {"sort_key", line.sort_key}};
}

}  // namespace quenor::rpc
