// The rules of a fabric roll's status and quantities, as plain functions (no database).
//
// The status derived from the quantities: used_up at 0 remaining, in_stock while nothing has been
// taken (remaining at least the initial quantity), else part_used. reserved and quarantine are
// holds: they stay until RELEASE, or until the roll reaches 0, which makes it used_up. RELEASE
// sets the derived status. Which action each status allows is action_refusal().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/fabric/fabric_messages.hpp"

namespace quenor::domain {

// Quantities are kept in millionths of the roll's unit, so usage and corrections add up exactly.
inline constexpr std::int64_t kFabricMicro = 1'000'000;
inline constexpr double kMaxRollQty = 1'000'000;  // metres or yards on one roll

/// The quantity in millionths, rounded to the nearest; nothing when not finite, negative or above
/// kMaxRollQty.
std::optional<std::int64_t> to_micro(double qty);
double from_micro(std::int64_t micro);
/// The quantity as a person reads it: "52.4", "0", "12.125".
std::string qty_text(std::int64_t micro);

bool is_roll_status(std::string_view s);
bool is_hold(std::string_view status);  // reserved, quarantine

/// The status the quantities alone give.
std::string derived_status(std::int64_t initial, std::int64_t remaining);
/// The status after the remaining quantity changed: a hold stays while fabric is left.
std::string status_after_quantity(std::string_view current, std::int64_t initial, std::int64_t remaining);

enum class RollAction { Use, AssignStyle, Move, Adjust, Reserve, Quarantine, Release };

/// The refusal of an action on a roll in `status`, or nullptr when the status allows it. Fields
/// of the message: {barcode}, {action}, {status}, filled by refusal_text().
const Message* action_refusal(RollAction action, std::string_view status);
/// The refusal's sentence for one roll.
std::string refusal_text(const Message& m, RollAction action, std::string_view status, const std::string& barcode);

/// The movement type a status change writes: status_reserved, status_quarantine, status_released.
std::string status_movement(RollAction action);

}  // namespace quenor::domain
