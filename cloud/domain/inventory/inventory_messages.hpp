// The sentences of live stock: scan events, stock corrections and deletions (codes QN4xx, after
// the scanner-session messages of the core). Listed in all_messages() (rpc/messages.cpp)
// through inventory_messages(). None of them may name the scanner session: the client restarts
// its session on that word.
#pragma once

#include <vector>

#include "core/messages.hpp"

namespace quenor {
namespace msg {
// Scan events
inline constexpr Message kScanBatchEmpty{"QN403", "Send at least one scan event."};
inline constexpr Message kScanBatchTooLarge{"QN404", "A scan batch holds at most {max} events."};
inline constexpr Message kScanEventMalformed{"QN405", "Each scan event needs an event id, a barcode and an operation."};
inline constexpr Message kUnknownOperation{"QN406", "Unknown stock operation {operation}."};
inline constexpr Message kOperationNotAllowed{"QN407", "This account cannot record {operation} scans."};
inline constexpr Message kDeltaInvalid{"QN408", "A {operation} scan moves {delta} piece."};
inline constexpr Message kUnknownSku{"QN409", "Barcode {barcode} is not a registered SKU for this Buyer."};
inline constexpr Message kSampleNotStock{"QN419",
                                         "Barcode {barcode} is a sample barcode. Samples are not received into stock."};
inline constexpr Message kChooseLocation{"QN410", "Choose a working location first."};
inline constexpr Message kLocationNotAllowed{"QN411", "This location is not a stock location of this Buyer."};
inline constexpr Message kShipmentNotIncoming{"QN412",
                                              "Shipment {reference} is not an incoming shipment of this Buyer."};
inline constexpr Message kShipmentClosed{"QN413", "Shipment {reference} is closed. Receiving is locked."};
inline constexpr Message kNoStockOnHand{"QN414", "No stock on hand for {barcode} at {location}."};
inline constexpr Message kOnlineReferenceRequired{"QN415", "An online order or fulfilment reference is required."};
inline constexpr Message kChooseShipment{"QN417", "Choose the shipment being received first."};

// Stock corrections and deletions
inline constexpr Message kReasonRequired{"QN420", "Enter a reason of at least 3 characters."};
inline constexpr Message kStockBelowZero{"QN421", "Stock cannot be set below 0."};
inline constexpr Message kStockTooLarge{"QN422", "Stock can be set to at most 1000000 pieces."};
inline constexpr Message kStockItemNotFound{"QN423", "Stock item not found."};
inline constexpr Message kItemNotAtLocation{"QN424", "This stock item is not at the chosen location."};

// Internal: the ledger rule failed; the transaction is rolled back.
inline constexpr Message kLedgerMismatch{
    "QN425", "The stock of {barcode} does not add up to its movements. Nothing was changed."};
}  // namespace msg

inline std::vector<const Message*> inventory_messages() {
    using namespace msg;
    return {&kScanBatchEmpty,     &kScanBatchTooLarge,       &kScanEventMalformed,
            &kUnknownOperation,   &kOperationNotAllowed,     &kDeltaInvalid,
            &kUnknownSku,         &kSampleNotStock,          &kChooseLocation,
            &kLocationNotAllowed, &kShipmentNotIncoming,     &kShipmentClosed,
            &kNoStockOnHand,      &kOnlineReferenceRequired, &kChooseShipment,
            &kReasonRequired,     &kStockBelowZero,          &kStockTooLarge,
            &kStockItemNotFound,  &kItemNotAtLocation,       &kLedgerMismatch};
}

}  // namespace quenor
