// A line of a sample shipment as every answer carries it: the sample shipment's detail (with
// the shipments) and the lines an add or scan changed (with the sample drafts). One shape and
// one writer, so the two answers cannot drift apart.
#pragma once

#include "domain/shipments/sample_shipments.hpp"
#include "rpc/answer.hpp"

namespace quenor::rpc {

/// The declared shape of a sample line. A function, not a constant: other files' constants are
/// built from it while the program starts, before a constant of this file would be.
const Shape& sample_line_shape();

nlohmann::json sample_line_json(const domain::SampleLine& line);

}  // namespace quenor::rpc
