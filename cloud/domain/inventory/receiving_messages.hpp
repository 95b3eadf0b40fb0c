// The sentences of closing Canada receiving and of the alerts a close raises (codes QN47x).
// Listed in all_messages() (rpc/messages.cpp) through receiving_messages(). The refusals of a
// receiving scan itself are the stock ledger's (inventory_messages.hpp).
#pragma once

#include <vector>

#include "core/messages.hpp"

namespace quenor {
namespace msg {
inline constexpr Message kCloseNotConfirmed{"QN470",
                                            "This shipment is still a draft. Only a confirmed shipment can be closed."};
inline constexpr Message kAlreadyClosed{"QN471", "Shipment {reference} is already closed."};
inline constexpr Message kClosedTitle{"QN472", "Receiving closed {reference}"};
inline constexpr Message kClosedText{"QN473",
                                     "{received} of {expected} pieces received · {missing} missing · {extra} extra."};
inline constexpr Message kSizeSwap{
    "QN474", "Possible size swap: {style} {colour} {short_size} −{pieces} / {over_size} +{pieces}."};
inline constexpr Message kSizeSwapText{
    "QN475", "Shipment {reference} was closed with this variance. Check the carton labels before correcting stock."};
}  // namespace msg

inline std::vector<const Message*> receiving_messages() {
    using namespace msg;
    return {&kCloseNotConfirmed, &kAlreadyClosed, &kClosedTitle, &kClosedText, &kSizeSwap, &kSizeSwapText};
}

}  // namespace quenor
