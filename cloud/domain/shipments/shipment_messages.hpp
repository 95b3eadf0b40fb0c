// The sentences of the garment side: style registry, colour slots, SKUs and production and
// sample shipments (codes QN3xx). Listed in all_messages() (rpc/messages.cpp) through shipment_messages().
#pragma once

#include <vector>

#include "core/messages.hpp"

namespace quenor {
namespace msg {
// Refusals
inline constexpr Message kChooseOrigin{"QN301", "Choose Sri Lanka or Bangladesh first."};
inline constexpr Message kUnknownOrigin{"QN302", "There are no shipments from {origin}. Choose Sri Lanka or Bangladesh."};
inline constexpr Message kInvalidBarcode{"QN303", "Invalid Quenor Global EAN-13 barcode."};
inline constexpr Message kNotOriginSku{"QN304", "Barcode {barcode} is not a registered {origin} SKU for this Buyer."};
inline constexpr Message kSkuSlotDeleted{"QN305", "Barcode {barcode} belongs to Slot {slot} of {style}, whose colour was deleted. Save the colour again before adding it."};
inline constexpr Message kQtyAtLeastOne{"QN306", "Garment Qty must be at least 1."};
inline constexpr Message kQtyNotBelowZero{"QN307", "Garment Qty cannot be below 0."};
inline constexpr Message kQtyTooLarge{"QN308", "Garment Qty can be at most 1000000."};
inline constexpr Message kShipmentNotFound{"QN309", "Shipment not found."};
inline constexpr Message kConfirmedUseFix{"QN310", "Shipment {reference} is already confirmed. Use REMOVE / FIX QTY."};
inline constexpr Message kAlreadyConfirmed{"QN311", "Shipment {reference} is already confirmed."};
inline constexpr Message kNoPiecesToConfirm{"QN312", "This draft has no pieces to confirm."};
inline constexpr Message kBarcodeNotOnShipment{"QN313", "Barcode {barcode} is not on this shipment."};
inline constexpr Message kChooseStyle{"QN314", "Search and select a registered Style Number."};
inline constexpr Message kStyleNotRegistered{"QN315", "Style {style} is not registered for {origin}. Use REGISTER / SYNC STYLE first."};
inline constexpr Message kSlotRange{"QN316", "Choose Colour Slot 01–96."};
inline constexpr Message kSlotHasNoColour{"QN317", "Slot {slot} of {style} has no colour."};
inline constexpr Message kSlotColourChanged{"QN318", "Slot {slot} of {style} is {colour}. Reload the colours."};
inline constexpr Message kUnknownSize{"QN319", "Choose a size from XXS to XXXXXL."};
inline constexpr Message kEnterColour{"QN320", "Enter Colour."};
inline constexpr Message kColourStartsWithAt{"QN321", "A colour name may not start with \"@\"."};
inline constexpr Message kColourStartsLikeFormula{"QN331", "A colour name may not start with \"=\", \"+\" or \"-\": spreadsheets read such a name as a formula."};
inline constexpr Message kColourDirectionControl{"QN332", "A colour name may not contain text direction control characters."};
inline constexpr Message kStyleDirectionControl{"QN333", "A style code may not contain text direction control characters."};
inline constexpr Message kUnknownColourCommand{"QN322", "Unknown colour command."};
inline constexpr Message kRemovalMalformed{"QN323", "The manifest removal needs a shipment id, a 13-digit barcode and a number of pieces of at least 1."};
inline constexpr Message kSlotHeld{"QN324", "Slot {slot} of {style} already holds {colour}. Use EDIT to rename it."};
inline constexpr Message kColourHasSlot{"QN325", "Colour {colour} already uses Slot {slot}."};
inline constexpr Message kSlotInUse{"QN326", "Slot {slot} {colour} is still in use: {where}. Clear it first."};
inline constexpr Message kClosedCannotReduce{"QN327", "Closed receiving history cannot be reduced."};
inline constexpr Message kRemovalTooMany{"QN328", "Only {pieces} unreceived piece(s) of {barcode} can be removed from {shipment}."};
inline constexpr Message kSampleShipmentNotFound{"QN329", "Sample shipment not found."};
inline constexpr Message kLineTooLarge{"QN330", "Garment Qty of {barcode} can be at most 1000000; this draft already holds {qty}."};

// Answers
inline constexpr Message kColourSaved{"QN340", "Colour {colour} saved in Slot {slot} of {style}."};
inline constexpr Message kColourChosenAgain{"QN341", "Colour {colour} already holds Slot {slot} of {style}."};
inline constexpr Message kColourRenamed{"QN342", "Slot {slot} of {style} is now {colour} everywhere. Barcodes and quantities are unchanged."};
inline constexpr Message kColourDeleted{"QN343", "Colour deleted safely. Slot {slot} of {style} is free again."};
inline constexpr Message kManifestCorrected{"QN344", "Manifest corrected. {pieces} piece(s) of {barcode} removed."};
inline constexpr Message kShipmentConfirmed{"QN345", "Shipment {reference} confirmed · {pieces} pieces · {lines} SKU lines · Canada notified."};
inline constexpr Message kDraftQtySet{"QN346", "Garment Qty of {barcode} is now {qty}."};
inline constexpr Message kIncomingTitle{"QN347", "Incoming shipment {reference}."};
inline constexpr Message kIncomingText{"QN348", "Shipment from {origin}: {pieces} pieces in {lines} SKU lines."};
inline constexpr Message kCorrectionTitle{"QN349", "Manifest of {reference} corrected."};
}  // namespace msg

inline std::vector<const Message*> shipment_messages() {
    using namespace msg;
    return {&kChooseOrigin,        &kUnknownOrigin,      &kInvalidBarcode,     &kNotOriginSku,
            &kSkuSlotDeleted,      &kQtyAtLeastOne,      &kQtyNotBelowZero,    &kQtyTooLarge,
            &kShipmentNotFound,    &kConfirmedUseFix,    &kAlreadyConfirmed,   &kNoPiecesToConfirm,
            &kBarcodeNotOnShipment, &kChooseStyle,       &kStyleNotRegistered, &kSlotRange,
            &kSlotHasNoColour,     &kSlotColourChanged,  &kUnknownSize,        &kEnterColour,
            &kColourStartsWithAt,  &kColourStartsLikeFormula, &kColourDirectionControl, &kStyleDirectionControl,
            &kUnknownColourCommand, &kRemovalMalformed, &kSlotHeld,
            &kColourHasSlot,       &kSlotInUse,          &kClosedCannotReduce, &kRemovalTooMany,
            &kSampleShipmentNotFound, &kLineTooLarge,    &kColourSaved,        &kColourChosenAgain,
            &kColourRenamed,       &kColourDeleted,      &kManifestCorrected,  &kShipmentConfirmed,
            &kDraftQtySet,         &kIncomingTitle,      &kIncomingText,       &kCorrectionTitle};
}

}  // namespace quenor
