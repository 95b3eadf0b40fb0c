// What the sales terminal draws after a scan, carried in the scan batch's answer so that a sale
// or a return costs the terminal one call: the day's figures and the latest movements, exactly as
// its dashboard and activity calls would answer them for the same buyer, location and day start.
// Sent only when the batch names a day start (the terminal does; receiving does not).
#pragma once

#include "rpc/registry.hpp"

namespace quenor::rpc {

/// The scan batch's optional arguments that ask for the terminal's view.
inline Param sales_terminal_day_start_param() { return {"p_day_start", Type::Text, nullptr, false, 64}; }
inline Param sales_terminal_activity_limit_param() { return {"p_activity_limit", Type::Integer, 80}; }

/// With a day start in the call: adds `terminal` to the answer's first record, holding
/// `dashboard` (on_hand, received, retail_sold, online_sold, returns since the day start) and
/// `activity` (the latest movements, newest first), both at the first event's location as sent
/// (every location when none). Runs in the batch's transaction, after its movements.
void add_sales_terminal_view(Call& call, json& answer);

}  // namespace quenor::rpc
