// The optional event id of the adds to a shared draft (production scan and manual add, sample
// add and scan): a page that sends one gets each add made once, however often it sends it; a
// page that sends none adds as before. See domain/shipments/add_events.hpp.
#pragma once

#include "rpc/registry.hpp"

namespace quenor::rpc {

/// The argument, declared by each of those functions.
inline const Param kEventIdParam{"p_event_id", Type::Text};

/// Runs `add` for a new event and records its answer; for an event already recorded, answers
/// that first answer and runs nothing. Without an event id, runs `add` alone.
json add_once(Call& call, const Handler& add);

}  // namespace quenor::rpc
