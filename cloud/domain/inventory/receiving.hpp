// Canada receiving of production shipments: each received garment counted on the shipment named
// by its reference, the live figures a receiving desk draws after a scan, and closing receiving,
// which freezes the result (variance included), tells the buyer's staff and raises the alerts the
// result suggests.
//
// Rules kept here:
//   - only a confirmed shipment (dispatched or being received) takes pieces; the first piece
//     moves it from dispatched to receiving; a closed one refuses every further piece, and a
//     batch whose shipment was closed while it ran is refused whole;
//   - a known SKU of the buyer that is not on the manifest gets a line of its own (expected 0),
//     so it shows as extra;
//   - closing is allowed once, from dispatched or receiving; the closing totals and every line
//     that differed are written then, and nothing changes a closed shipment's quantities again
//     (the receive path and the manifest removal both refuse a closed shipment).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "domain/identity/identity.hpp"
#include "domain/shipments/shipment_totals.hpp"
#include "store/db.hpp"

namespace quenor::domain {

/// Pieces expected, received, missing (expected not yet received) and extra (received beyond
/// the expected) of one line or a whole shipment.
struct ReceivingFigures {
    std::int64_t expected = 0, received = 0, missing = 0, extra = 0;
};

/// One manifest line as the receiving desk draws it.
struct ReceivingLine {
    std::string barcode, style_code, colour, size;
    ReceivingFigures figures;
    std::string sort_key;  // its place among the shipment's lines, as the shipment detail orders them
};

/// What a receiving desk draws after a scan: the shipment's status and the line the piece counted
/// on, as they are now (another desk's pieces on that line included). The shipment's totals are
/// left to the desk, which adds up its lines: summing every line here would read the rows every
/// other desk's scan writes, and on PostgreSQL each such pair of scans would be refused as
/// conflicting and run again.
struct ReceivingState {
    std::string shipment_id, reference, status;
    ReceivingLine line;
};

/// What a scan batch received on one shipment, written on the shipment's row once, at the end of
/// the batch (count_received_pieces).
struct ShipmentReceipt {
    std::string reference;
    TotalsChange totals;
};

/// A batch's receipts by shipment id, in id order: every batch locks its shipments in one order.
using ReceivedPieces = std::map<std::string, ShipmentReceipt>;

/// Counts one received piece of a buyer's production SKU on the line of the shipment named by
/// `reference`, and its change of the shipment's totals in `received`; the shipment's row itself
/// is left to count_received_pieces. Answers the shipment's id. Refuses an empty reference, an
/// unknown or unconfirmed shipment and a closed one.
std::string receive_piece(store::Tx& tx, const Actor& actor, const std::string& reference, const std::string& barcode,
                          const std::string& colour, const std::optional<std::string>& colour_slot_id,
                          ReceivedPieces& received);

/// Adds a batch's receipts to its shipments' totals, moving a dispatched one to receiving, and
/// refuses the batch as receive_piece refuses a closed shipment when one was closed since its
/// pieces were counted. Run last in the batch's transaction: it locks the shipments' rows, which
/// every concurrent batch into them waits for until this one commits.
void count_received_pieces(store::Tx& tx, const ReceivedPieces& received);

/// The receiving figures after a receive movement of `barcode` on the shipment with that
/// reference; nullopt when the buyer has no such shipment.
std::optional<ReceivingState> receiving_state(store::Tx& tx, const Actor& actor, const std::string& reference,
                                              const std::string& barcode);

/// How far before the time a desk last read its shipment the changes it is sent reach back. A
/// scan writes its line's time inside its transaction, which becomes visible a moment later (and
/// on PostgreSQL may run on another instance, by that instance's clock), so a line stamped just
/// before a desk's read can become visible just after it; the margin covers that moment and the
/// difference between the instances' clocks. Each retry of a transaction stamps its lines anew.
inline constexpr std::int64_t kReceivingChangesMarginMs = 10'000;
/// The most changed lines one answer carries; beyond it the desk reads the whole shipment again.
inline constexpr std::int64_t kMostReceivingChanges = 100;

/// The lines of a shipment that changed since a desk last read it, as they are now.
struct ReceivingChanges {
    std::string read_at;               // the time of this read: what the desk sends with its next scan
    bool complete = false;             // false: the gap is unknown or too large, and `lines` is empty
    std::vector<ReceivingLine> lines;  // changed from `seen_at` minus the margin on, oldest change first
};

/// The changes of the caller's buyer's shipment `shipment_id` since `seen_at` (a read_at this
/// service gave, as sent back): every line (emptied ones included) whose last change is at most
/// kReceivingChangesMarginMs older than it. Not complete when `seen_at` is not such a time or lies
/// beyond the margin ahead of now, when the shipment is not the buyer's, or when more than
/// kMostReceivingChanges lines changed.
ReceivingChanges receiving_changes(store::Tx& tx, const Actor& actor, const std::string& shipment_id,
                                   const std::string& seen_at);

/// A line as the size-swap check reads it: its style and colour group, and its size order.
struct SwapLine {
    std::string group;  // the same text for every size of one style and colour
    std::string style_code, colour, size;
    int size_rank = 0;
    std::int64_t missing = 0, extra = 0;
};

/// A possible size swap: within one style and colour, `short_size` is missing exactly as many
/// pieces as `over_size` has extra.
struct SizeSwap {
    std::string style_code, colour, short_size, over_size;
    std::int64_t pieces = 0;
};

/// The size swaps a closed result suggests. Within each group, sizes short of pieces are taken
/// in size order, each paired with the first size (in size order) not yet paired whose extra
/// pieces equal its missing ones.
std::vector<SizeSwap> size_swaps(const std::vector<SwapLine>& lines);

/// "Possible size swap: <style> <colour> <size> −N / <size> +N."
std::string size_swap_text(const SizeSwap& swap);

struct Closing {
    std::string shipment_id, reference, status, closed_at;
    ReceivingFigures variance;  // the frozen totals
    std::vector<std::string> alerts;
};

/// Closes receiving of a confirmed shipment of the caller's buyer: status closed, the closing
/// totals and every differing line recorded, a notification for the buyer's inventory staff
/// (and the owner when pieces are missing or extra), and a size-swap alert (stored and notified)
/// for each swap the result suggests.
Closing close_shipment(store::Tx& tx, const Actor& actor, const std::string& shipment_id);

struct ReceivingAlert {
    std::string kind, message, reference, shipment_id, created_at;
};

/// The buyer's (or, company-wide, every buyer's) receiving alerts, newest first.
std::vector<ReceivingAlert> receiving_alerts(store::Tx& tx, const Actor& actor, std::int64_t limit);

}  // namespace quenor::domain
