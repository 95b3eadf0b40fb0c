// The fabric store as the workspace reads and changes it: the dashboard figures, the roll ledger
// with its filters and pages, one roll by its barcode with its movements, and the roll actions.
// Every action checks the roll's status (roll_status.hpp), changes the roll and writes one
// movement with the remaining quantity and the status before and after, in the caller's
// transaction. Fabric belongs to the company: no query is scoped to a buyer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/identity/identity.hpp"
#include "store/db.hpp"

namespace quenor::domain {

struct FabricRoll {
    std::string id, barcode, fabric_code, fabric_name, origin_country;
    std::int64_t roll_no = 0;
    std::optional<std::string> colour, composition, supplier, mill, batch_lot, notes;
    std::optional<double> gsm, width_value;
    std::string width_unit, unit;
    std::int64_t initial = 0, remaining = 0, used = 0;  // millionths of the unit
    std::string status;
    std::optional<std::string> assigned_style;
    std::string location, location_id;
    std::optional<std::string> rack, bin;
    std::string received_at, updated_at;
    std::optional<std::int64_t> lot_rolls_left, lot_rolls_total;  // one roll read by its barcode only
};

struct FabricMovement {
    std::string id, movement_type;
    std::int64_t qty_before = 0, qty_after = 0;  // millionths
    std::optional<std::string> status_before;
    std::string status_after;
    std::optional<std::string> reference, reason;
    std::string created_at;
};

struct FabricDashboard {
    std::int64_t total_rolls = 0, rolls_left = 0, part_used_rolls = 0, rolls_used = 0, assigned_rolls = 0,
                 unassigned_rolls = 0;
    std::int64_t remaining_m = 0, remaining_yd = 0;  // millionths
};

struct RollFilter {
    std::optional<std::string> search;      // fabric name or code, EAN, style, colour, rack or bin
    std::optional<std::string> status;      // one of the five, or nothing for all
    std::optional<std::string> assignment;  // all (or nothing), assigned, unassigned
    std::int64_t limit = 40;
    std::int64_t offset = 0;
};

inline constexpr std::int64_t kMaxFabricPage = 1000;
inline constexpr std::int64_t kMaxFabricMovements = 500;

struct RollPage {
    std::vector<FabricRoll> rows;
    std::int64_t total = 0;
};

FabricDashboard fabric_dashboard(store::Tx& tx);
/// Newest lot first, then roll number and barcode (stable for offset paging).
RollPage fabric_roll_page(store::Tx& tx, const RollFilter& filter);
/// The roll with this barcode (13 digits; the check digit is not tested), with its lot's counts.
FabricRoll fabric_roll(store::Tx& tx, const std::string& barcode);
/// Newest first.
std::vector<FabricMovement> fabric_movements(store::Tx& tx, const std::string& barcode, std::int64_t limit);

// Roll actions; each answers the roll as it is afterwards. A quantity is nothing when the client
// sent something that is not a number.
FabricRoll use_fabric(store::Tx& tx, const Actor& actor, const std::string& barcode, std::optional<double> qty,
                      const std::optional<std::string>& reference, const std::optional<std::string>& reason);
FabricRoll assign_roll_style(store::Tx& tx, const Actor& actor, const std::string& barcode,
                             const std::optional<std::string>& style_code);
FabricRoll move_roll(store::Tx& tx, const Actor& actor, const std::string& barcode,
                     const std::optional<std::string>& location_id, const std::optional<std::string>& rack,
                     const std::optional<std::string>& bin);
FabricRoll adjust_roll(store::Tx& tx, const Actor& actor, const std::string& barcode,
                       std::optional<double> new_remaining, const std::optional<std::string>& reason);
/// `status`: reserved, quarantine, or in_stock (RELEASE).
FabricRoll set_roll_status(store::Tx& tx, const Actor& actor, const std::string& barcode, const std::string& status,
                           const std::optional<std::string>& reason);

/// A location that may hold fabric rolls (fabric_locations() of the identity area); refuses others.
void require_fabric_location(store::Tx& tx, const std::string& location_id);

/// Counts a roll in the dashboard's counters (fabric_counts: rolls and remaining quantity per
/// status, assignment and unit): `sign` 1 adds it as given, -1 takes it off.
void count_roll(store::Tx& tx, const std::string& status, bool assigned, const std::string& unit,
                std::int64_t remaining, int sign);

/// Writes the search words of a lot (its name and colour, each word to its end, and its code) or
/// of a roll (its barcode, assigned style, rack and bin), in lower case, as they are now.
void index_lot_words(store::Tx& tx, const std::string& lot_id);
void index_roll_words(store::Tx& tx, const std::string& roll_id);

/// Writes one movement of a roll (also used when a lot is received).
void write_fabric_movement(store::Tx& tx, const std::string& roll_id, const std::string& type, std::int64_t before,
                           std::int64_t after, const std::optional<std::string>& status_before,
                           const std::string& status_after, const std::optional<std::string>& reference,
                           const std::optional<std::string>& reason, const std::string& user_id);

}  // namespace quenor::domain
