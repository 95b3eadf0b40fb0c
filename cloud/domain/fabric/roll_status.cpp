/*
 * Implements the roll status and quantity rules as functions that never touch the store:
 * conversion between quantities and millionths, the derived and held statuses, and which actions
 * each status refuses, with the sentence for a refusal. The roll actions call action_refusal and
 * refusal_text before they change a roll, and status_after_quantity or derived_status to choose
 * the status they save.
 */
#include "domain/fabric/roll_status.hpp"

#include <cmath>
#include <cstdio>

#include "core/api_error.hpp"

namespace quenor::domain {

std::optional<std::int64_t> to_micro(double qty) {
    // The range is checked on the unit quantity before scaling, so the product is at most 10^12
    // millionths and fits in int64. Example: 52.4 gives 52,400,000, while 0.0000004 rounds to 0,
    // which callers must refuse themselves.
    if (!std::isfinite(qty) || qty < 0 || qty > kMaxRollQty) return std::nullopt;
    return static_cast<std::int64_t>(std::llround(qty * static_cast<double>(kFabricMicro)));
}

double from_micro(std::int64_t micro) { return static_cast<double>(micro) / static_cast<double>(kFabricMicro); }

std::string qty_text(std::int64_t micro) {
    // Whole units come from integer division and the fraction from six zero-padded digits with
    // trailing zeros cut: 12,125,000 gives "12.125", 52,400,000 gives "52.4" and 0 gives "0".
    std::string out = std::to_string(micro / kFabricMicro);
    std::int64_t frac = micro % kFabricMicro;
    if (frac == 0) return out;
    // Room for six digits and the terminator.
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(frac));
    std::string f(digits);
    while (!f.empty() && f.back() == '0') f.pop_back();
    return out + "." + f;
}

bool is_roll_status(std::string_view s) {
    return s == "in_stock" || s == "part_used" || s == "used_up" || s == "reserved" || s == "quarantine";
}

bool is_hold(std::string_view status) { return status == "reserved" || status == "quarantine"; }

std::string derived_status(std::int64_t initial, std::int64_t remaining) {
    // A remaining equal to or above initial is in_stock, so a roll corrected above its initial
    // quantity counts as untouched.
    if (remaining <= 0) return "used_up";
    if (remaining >= initial) return "in_stock";
    return "part_used";
}

std::string status_after_quantity(std::string_view current, std::int64_t initial, std::int64_t remaining) {
    // A hold is kept only while fabric is left. At 0 every status becomes used_up, and any status
    // that is not a hold is recomputed from the quantities.
    if (remaining > 0 && is_hold(current)) return std::string(current);
    return derived_status(initial, remaining);
}

const Message* action_refusal(RollAction action, std::string_view status) {
    const bool used_up = status == "used_up";
    // Use is refused only when the roll is used up or in quarantine, so a reserved roll can be
    // used. Reserve is refused on any hold, while Quarantine may replace a reservation. Release
    // applies only to a hold, and assign, move and correct are allowed in every status.
    switch (action) {
        case RollAction::Use:
            if (used_up) return &msg::kFabricRollUsedUp;
            if (status == "quarantine") return &msg::kFabricRollQuarantined;
            return nullptr;
        case RollAction::Reserve:
            if (used_up) return &msg::kFabricRollUsedUp;
            if (status == "reserved") return &msg::kFabricRollAlreadyHeld;
            if (status == "quarantine") return &msg::kFabricRollQuarantined;
            return nullptr;
        case RollAction::Quarantine:
            if (used_up) return &msg::kFabricRollUsedUp;
            if (status == "quarantine") return &msg::kFabricRollAlreadyHeld;
            return nullptr;
        case RollAction::Release: return is_hold(status) ? nullptr : &msg::kFabricRollNotHeld;
        case RollAction::AssignStyle:
        case RollAction::Move:
        case RollAction::Adjust: return nullptr;
    }
    return nullptr;
}

namespace {

const char* action_verb(RollAction action) {
    switch (action) {
        case RollAction::Use: return "use";
        case RollAction::Reserve: return "reserve";
        case RollAction::Quarantine: return "quarantine";
        case RollAction::Release: return "release";
        case RollAction::AssignStyle: return "assign";
        case RollAction::Move: return "move";
        case RollAction::Adjust: return "correct";
    }
    return "change";
}

}  // namespace

std::string refusal_text(const Message& m, RollAction action, std::string_view status, const std::string& barcode) {
    // Only quarantine is reworded, to "in quarantine"; every other status is rendered under its
    // stored name.
    const std::string held = status == "quarantine" ? "in quarantine" : std::string(status);
    return render(m, {{"barcode", barcode}, {"action", action_verb(action)}, {"status", held}});
}

std::string status_movement(RollAction action) {
    switch (action) {
        case RollAction::Reserve: return "status_reserved";
        case RollAction::Quarantine: return "status_quarantine";
        // Every action other than the two holds maps to status_released.
        default: return "status_released";
    }
}

}  // namespace quenor::domain
