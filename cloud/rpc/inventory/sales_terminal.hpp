// What the sales terminal draws after a scan, carried in the scan batch's answer so that a sale
// or a return costs the terminal one call: the day's figures and the latest movements, exactly as
// its dashboard and activity calls would answer them for the same buyer, location and day start.
//
// The terminal asks for it inside its scan event, with the field `terminal_day_start` (its local
// midnight), not with an argument of the call: a backend that does not know the field ignores
// it and answers the movement alone, and the terminal then reloads as it always did.
#pragma once

#include "rpc/registry.hpp"

namespace quenor::rpc {

/// The latest movements the terminal draws its history and recent list from.
inline constexpr std::int64_t kSalesTerminalActivityRows = 80;

/// The day's figures, as the dashboard answers them.
inline Shape stock_figures_shape() {
    return ans::object({{"on_hand", ans::integer},
                        {"received", ans::integer},
                        {"retail_sold", ans::integer},
                        {"online_sold", ans::integer},
                        {"returns", ans::integer}});
}

/// What add_sales_terminal_view adds to the first record (`activity`: movement records).
inline Shape sales_terminal_shape(const Shape& movement) {
    return ans::object({{"dashboard", stock_figures_shape()}, {"activity", ans::list(movement)}});
}

/// Whether the batch's first event carries `terminal_day_start` and the batch answered records.
bool wants_sales_terminal_view(const json& args, const json& answer);

/// Adds `terminal` to the answer's first record, holding `dashboard` (on_hand, received,
/// retail_sold, online_sold, returns since the day start) and `activity` (the latest
/// kSalesTerminalActivityRows movements, newest first), both at that event's location as sent
/// (every location when none). Runs after the batch has committed (its after-commit step), in a
/// read of its own: the figures every till's sale changes are never read inside a scan's write.
void add_sales_terminal_view(Call& call, json& answer);

}  // namespace quenor::rpc
