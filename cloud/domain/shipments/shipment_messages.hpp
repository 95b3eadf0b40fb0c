// The sentences of production and sample shipments (codes QN3xx; those of styles, sizes and
// colour slots are the catalogue's, in domain/catalogue/catalogue_messages.hpp). Listed in all_messages()
// (rpc/messages.cpp) through shipment_messages().
#pragma once

#include <vector>

#include "core/messages.hpp"

namespace quenor {
namespace msg {
// Refusals
inline constexpr Message kInvalidBarcode{"QN303", "Invalid Quenor Global EAN-13 barcode."};
// Production counterpart of the sample QN353, naming the barcode where the sample message names a
// code.
inline constexpr Message kNotOriginSku{"QN304", "Barcode {barcode} is not a registered {origin} SKU for this Buyer."};
// QN306 and QN307 split the same way as the sample QN354 and QN355: at least 1 on one, 0 allowed
// on the other.
inline constexpr Message kQtyAtLeastOne{"QN306", "Garment Qty must be at least 1."};
inline constexpr Message kQtyNotBelowZero{"QN307", "Garment Qty cannot be below 0."};
// The ceiling 1000000 is written into the text, as in QN330, so a change to the limit must change
// both texts.
inline constexpr Message kQtyTooLarge{"QN308", "Garment Qty can be at most 1000000."};
inline constexpr Message kShipmentNotFound{"QN309", "Shipment not found."};
// QN310 points the user to REMOVE / FIX QTY on a confirmed shipment; QN311 is the same refusal
// without that hint.
inline constexpr Message kConfirmedUseFix{"QN310", "Shipment {reference} is already confirmed. Use REMOVE / FIX QTY."};
inline constexpr Message kAlreadyConfirmed{"QN311", "Shipment {reference} is already confirmed."};
inline constexpr Message kNoPiecesToConfirm{"QN312", "This draft has no pieces to confirm."};
inline constexpr Message kBarcodeNotOnShipment{"QN313", "Barcode {barcode} is not on this shipment."};
inline constexpr Message kClosedCannotReduce{"QN327", "Closed receiving history cannot be reduced."};
// {pieces} is the number of unreceived pieces, the most a removal may take.
inline constexpr Message kRemovalTooMany{"QN328", "Only {pieces} unreceived piece(s) of {barcode} can be removed from {shipment}."};
// The sample shipment not-found lives here rather than in sample_messages.hpp;
// sample_shipment_detail throws it.
inline constexpr Message kSampleShipmentNotFound{"QN329", "Sample shipment not found."};
// {qty} is what the line already holds, so the user can see how far the add would exceed the
// ceiling.
inline constexpr Message kLineTooLarge{"QN330", "Garment Qty of {barcode} can be at most 1000000; this draft already holds {qty}."};
// The id of a scan or add event, recorded once for every device and instance (shared with
// the stock ledger's scan events).
inline constexpr Message kEventIdTaken{"QN416", "Scan event {event_id} was already recorded by another account."};

// Answers
inline constexpr Message kManifestCorrected{"QN344", "Manifest corrected. {pieces} piece(s) of {barcode} removed."};
// Counts SKU lines, as QN348 does. The sample confirmation counts lines and notifies the Buyer;
// this one notifies Canada.
inline constexpr Message kShipmentConfirmed{"QN345", "Shipment {reference} confirmed · {pieces} pieces · {lines} SKU lines · Canada notified."};
inline constexpr Message kDraftQtySet{"QN346", "Garment Qty of {barcode} is now {qty}."};
inline constexpr Message kIncomingTitle{"QN347", "Incoming shipment {reference}."};
inline constexpr Message kIncomingText{"QN348", "Shipment from {origin}: {pieces} pieces in {lines} SKU lines."};
inline constexpr Message kCorrectionTitle{"QN349", "Manifest of {reference} corrected."};
}  // namespace msg

// Lists each of the 21 constants once, kEventIdTaken included. A new message must be added here
// for all_messages() to list it.
inline std::vector<const Message*> shipment_messages() {
    using namespace msg;
    return {
        &kInvalidBarcode,       &kEventIdTaken,       &kNotOriginSku,    &kQtyAtLeastOne,          &kQtyNotBelowZero,
        &kQtyTooLarge,          &kShipmentNotFound,   &kConfirmedUseFix, &kAlreadyConfirmed,       &kNoPiecesToConfirm,
        &kBarcodeNotOnShipment, &kClosedCannotReduce, &kRemovalTooMany,  &kSampleShipmentNotFound, &kLineTooLarge,
        &kManifestCorrected,    &kShipmentConfirmed,  &kDraftQtySet,     &kIncomingTitle,          &kIncomingText,
        &kCorrectionTitle};
}

}  // namespace quenor
