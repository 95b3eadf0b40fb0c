// The sentences of the fabric store (codes QN5xx, after the one-click refusal of the core).
// Listed in all_messages() (rpc/messages.cpp) through fabric_messages(). None of them may name the
// sign-in "session": the client restarts its scanner session on that word.
#pragma once

#include <vector>

#include "core/messages.hpp"

namespace quenor {
namespace msg {
// Which sign-in may call what (checked by the call guard for every function)
inline constexpr Message kFabricSignInNeeded{
    "QN502", "Fabric Inventory opens from the workspace chooser. Open it there to work with fabric rolls."};
// Its text sends the user out of Fabric Inventory, unlike QN502, which sends the user into it.
inline constexpr Message kFabricSignInOnly{
    "QN503", "This sign-in is for Fabric Inventory only. Leave Fabric Inventory to use the other workspaces."};

// Rolls
inline constexpr Message kFabricBarcodeDigits{"QN510", "Enter or scan the full 13-digit Fabric EAN."};
// Its text has one placeholder, {barcode}.
inline constexpr Message kFabricRollNotFound{"QN511", "Fabric roll {barcode} was not found."};
inline constexpr Message kFabricUsageQty{"QN512", "Enter a fabric usage quantity greater than zero."};
// Its text needs {remaining}, {unit} and {barcode} filled in, and it states that nothing was
// recorded.
inline constexpr Message kFabricUsageAboveRemaining{
    "QN513", "Only {remaining} {unit} left on roll {barcode}. Nothing was recorded."};
// {action} follows "to", so it must be a bare verb for the sentence to read.
inline constexpr Message kFabricRollUsedUp{"QN514", "Roll {barcode} is used up. Nothing is left to {action}."};
// {action} follows "you" and comes before "it", so it must also be a bare verb.
inline constexpr Message kFabricRollQuarantined{"QN515",
                                                "Roll {barcode} is in quarantine. Release it before you {action} it."};
inline constexpr Message kFabricRollAlreadyHeld{"QN516", "Roll {barcode} is already {status}."};
inline constexpr Message kFabricRollNotHeld{
    "QN517", "Roll {barcode} is not reserved or in quarantine, so there is nothing to release."};
inline constexpr Message kFabricStatusChoice{"QN518", "A roll can be set to reserved, quarantine or in stock only."};
inline constexpr Message kFabricRemainingInvalid{"QN519", "Enter a valid remaining quantity."};
inline constexpr Message kFabricReasonRequired{"QN520", "Correction reason is required."};
inline constexpr Message kFabricLocationRequired{"QN521", "Choose a location first."};
inline constexpr Message kFabricLocationNotAllowed{
    "QN522", "This location cannot hold fabric rolls. Choose a fabric store or warehouse."};
inline constexpr Message kFabricNoLocation{"QN523", "No fabric store or warehouse exists yet. Add one first."};
// create_fabric_lot fills {max} with qty_text of kMaxRollQty in millionths. It uses this message
// only when a single quantity is bad.
inline constexpr Message kFabricQtyTooLarge{"QN524", "A roll quantity can be at most {max}."};

// Ledger filters
inline constexpr Message kFabricStatusUnknown{
    "QN530", "Unknown roll status {status}. Use in_stock, part_used, used_up, reserved or quarantine."};
inline constexpr Message kFabricAssignmentUnknown{"QN531", "Show all, assigned or unassigned rolls."};
inline constexpr Message kFabricPageSize{"QN532", "Ask for 1 to {max} rolls at a time."};

// Lots
inline constexpr Message kFabricNameRequired{"QN540", "Fabric Name / Construction is required."};
inline constexpr Message kFabricRollsRequired{"QN541", "Add at least one roll quantity."};
// {max} is filled with kMaxRollsPerLot, which is 999.
inline constexpr Message kFabricRollsAtMost{"QN542", "Maximum {max} rolls per lot."};
// {parts} gets up to three bad quantities, exactly as typed and joined by ", ".
inline constexpr Message kFabricRollQtyInvalid{
    "QN543", "Every roll quantity must be a number greater than zero. Check: {parts}"};
inline constexpr Message kFabricStockUnit{"QN544", "Choose metres (m) or yards (yd) as the stock unit."};
inline constexpr Message kFabricWidthUnit{"QN545", "Choose inches (in) or centimetres (cm) as the width unit."};
// {field} is filled with "GSM" or "width".
inline constexpr Message kFabricMeasureInvalid{"QN546", "The {field} must be a number greater than zero."};
// Used when canonical_origin does not recognise the trimmed country.
inline constexpr Message kFabricOriginUnknown{"QN547", "Choose Sri Lanka or Bangladesh as the fabric's country."};
}  // namespace msg

// Returns 28 pointers, one for each message declared above. Inline constexpr variables have static
// storage and one address in every translation unit, so the pointers stay valid and match.
inline std::vector<const Message*> fabric_messages() {
    using namespace msg;
    return {&kFabricSignInNeeded,    &kFabricSignInOnly,          &kFabricBarcodeDigits,      &kFabricRollNotFound,
            &kFabricUsageQty,        &kFabricUsageAboveRemaining, &kFabricRollUsedUp,         &kFabricRollQuarantined,
            &kFabricRollAlreadyHeld, &kFabricRollNotHeld,         &kFabricStatusChoice,       &kFabricRemainingInvalid,
            &kFabricReasonRequired,  &kFabricLocationRequired,    &kFabricLocationNotAllowed, &kFabricNoLocation,
            &kFabricQtyTooLarge,     &kFabricStatusUnknown,       &kFabricAssignmentUnknown,  &kFabricPageSize,
            &kFabricNameRequired,    &kFabricRollsRequired,       &kFabricRollsAtMost,        &kFabricRollQtyInvalid,
            &kFabricStockUnit,       &kFabricWidthUnit,           &kFabricMeasureInvalid,     &kFabricOriginUnknown};
}

}  // namespace quenor
