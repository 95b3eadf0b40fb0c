// The sentences of sample drafts (codes QN35x refusals, QN37x answers). Listed in all_messages()
// through sample_messages().
#pragma once

#include <vector>

#include "core/messages.hpp"

namespace quenor {
namespace msg {
// Refusals
inline constexpr Message kSampleStyleRequired{"QN350", "Enter the development Style Number."};
// The three stage names match the labels in kStages of sample_shipments.cpp.
inline constexpr Message kSampleStageUnknown{"QN351", "Choose Development Sample, Fit Sample or Pre Production Sample."};
inline constexpr Message kInvalidSampleBarcode{"QN352", "Invalid EAN-13 sample barcode."};
// {code} and {origin} are filled in when the message is rendered.
inline constexpr Message kNotSampleEan{"QN353", "{code} is not a registered {origin} sample EAN-13 for this Buyer."};
inline constexpr Message kSampleQtyAtLeastOne{"QN354", "Sample Qty must be at least 1."};
// Unlike QN354, this allows 0, matching lines kept at quantity 0 that the detail leaves out.
inline constexpr Message kSampleQtyNotBelowZero{"QN355", "Sample Qty cannot be below 0."};
// The ceiling is a placeholder here, while the production message QN308 writes its number into the
// text.
inline constexpr Message kSampleQtyTooLarge{"QN356", "A sample line can hold at most {most} pieces."};
inline constexpr Message kSampleAlreadyConfirmed{"QN357", "Sample shipment {reference} is already confirmed."};
inline constexpr Message kSampleNoPieces{"QN358", "This sample draft has no pieces to confirm."};
inline constexpr Message kSampleLineNeedsColour{"QN359", "Every sample line must have a colour before confirmation."};
inline constexpr Message kSampleNotOnDraft{"QN360", "Sample {sku} is not on this sample draft."};

// Answers
inline constexpr Message kSampleStyleRegistered{"QN370", "Style {style} registered for {origin}."};
inline constexpr Message kSampleStyleKnown{"QN371", "Style {style} is already registered for {origin}."};
inline constexpr Message kSampleAdded{"QN372", "Sample {barcode} added. The line now holds {qty}."};
inline constexpr Message kSampleQtySet{"QN373", "Sample Qty of {sku} is now {qty}."};
inline constexpr Message kSampleConfirmed{"QN374", "Sample shipment {reference} confirmed · {pieces} pieces · {lines} lines · Buyer notified."};
// QN375 and QN376 are the title and body for the same confirmation, shaped like the production
// QN347 and QN348.
inline constexpr Message kSampleConfirmedTitle{"QN375", "Sample shipment {reference}."};
inline constexpr Message kSampleConfirmedText{"QN376", "Samples from {origin}: {pieces} pieces in {lines} lines. Not sellable stock."};
}  // namespace msg

// Lists each of the 18 constants above once. A new message must be added here, or all_messages()
// will not include it.
inline std::vector<const Message*> sample_messages() {
    using namespace msg;
    // The pointers stay valid for the program's life, since each inline constexpr variable has a
    // single object across translation units.
    return {&kSampleStyleRequired,   &kSampleStageUnknown,   &kInvalidSampleBarcode, &kNotSampleEan,
            &kSampleQtyAtLeastOne,   &kSampleQtyNotBelowZero, &kSampleQtyTooLarge,   &kSampleAlreadyConfirmed,
            &kSampleNoPieces,        &kSampleLineNeedsColour, &kSampleNotOnDraft,    &kSampleStyleRegistered,
            &kSampleStyleKnown,      &kSampleAdded,          &kSampleQtySet,         &kSampleConfirmed,
            &kSampleConfirmedTitle,  &kSampleConfirmedText};
}

}  // namespace quenor
