// The stock ledger: every change of live stock is one movement written in the same transaction
// as the stock item it changes. Scan events (receiving, sales, returns) come through
// record_scans(); manual corrections and deletions through adjust_item() and delete_item().
//
// Rules kept here:
//   - a stock item never goes below 0 (a CHECK in the table, and a clear refusal first);
//   - an item's current_qty equals the sum of its movements: every movement starts where the
//     item's previous one ended and the item holds what it ends with, checked in the same
//     transaction (so the sum holds by induction, at the cost of one indexed look-up);
//   - a scan event's id is recorded once for all sessions and instances (a UNIQUE column): a
//     resent event answers the first record and moves nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/identity/identity.hpp"
#include "store/db.hpp"

namespace quenor::domain {

/// The most scan events one batch may carry; the client sends one at a time.
inline constexpr std::size_t kMaxScanBatch = 100;
/// The largest absolute quantity a correction may set.
inline constexpr std::int64_t kMaxStockQuantity = 1'000'000;

/// One scan event as the client sends it.
struct ScanEvent {
    std::string event_id;
    std::string barcode;
    std::int64_t delta = 0;
    std::string operation;
    std::string reference;
    std::optional<std::string> location_id;
};

/// A stock movement as the activity pages and the scan answer show it.
struct Movement {
    std::string event_id;  // "" for corrections
    std::string operation, reference, scanned_at, scanned_by_label;
    std::string style_code, colour, size, barcode, location_id, location;
    std::int64_t quantity_change = 0, quantity_after = 0;
};

/// The delta an operation moves: -1 for sales, +1 for receiving and returns; nullopt for a name
/// the ledger does not know.
std::optional<int> operation_delta(const std::string& operation);

/// Records a batch of scan events in the caller's open scanner session, all or nothing. Answers
/// one movement per event, in order; an event id already recorded by this account answers that
/// first record again and moves nothing.
std::vector<Movement> record_scans(store::Tx& tx, const Actor& actor, const std::string& scanner_session_id,
                                   const std::string& device_id, const std::vector<ScanEvent>& events);

/// Sets an item's absolute quantity with an audited reason ("stock_adjustment" movement).
void adjust_item(store::Tx& tx, const Actor& actor, const std::string& item_id,
                 const std::optional<std::string>& location_id, std::int64_t new_qty, const std::string& reason,
                 const std::string& device_id);

/// Removes an item from the stock pages with an audited reason ("stock_delete" movement taking
/// what was on hand to 0).
void delete_item(store::Tx& tx, const Actor& actor, const std::string& item_id, const std::string& reason,
                 const std::string& device_id);

/// Moves the movement of a recorded scan event to another time (a ledger instant), with the sales
/// it counted: for a story told after the fact, as the demo's month is.
void move_movement_time(store::Tx& tx, const std::string& event_id, const std::string& at);

/// After a movement of `change` ending at `after` was written for the item: throws the internal
/// ledger refusal unless the item's previous movement ended at after - change (0 when there is
/// none) and the item now holds `after`.
void check_ledger(store::Tx& tx, const std::string& item_id, std::int64_t change, std::int64_t after);

/// The movements select shared by the scan answer and the activity pages; callers add WHERE,
/// ORDER BY and LIMIT.
extern const char* const kMovementSelect;
Movement movement_from(const store::Row& r);

}  // namespace quenor::domain
