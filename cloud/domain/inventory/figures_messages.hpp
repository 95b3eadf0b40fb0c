// The sentences of the owner's and the buyer's figures (codes QN43x, after the stock ledger's).
// Listed in all_messages() (rpc/messages.cpp) through figures_messages().
#pragma once

#include <vector>

#include "core/messages.hpp"

namespace quenor {
namespace msg {
inline constexpr Message kInstantInvalid{
    "QN430", "The value for {name} must be a UTC date and time such as 2026-09-18T04:00:00.000Z."};
inline constexpr Message kDayStartsInvalid{"QN431",
                                           "Send between 2 and {max} day starts, each later than the one before."};
}  // namespace msg

inline std::vector<const Message*> figures_messages() { return {&msg::kInstantInvalid, &msg::kDayStartsInvalid}; }

}  // namespace quenor
