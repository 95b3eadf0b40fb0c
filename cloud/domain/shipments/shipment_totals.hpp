// A shipment's totals kept on its own row (total_expected, total_received, total_missing,
// total_over, total_lines), so that lists, details, alerts and a draft add read one row instead of
// summing the lines. Every change of a line's expected or received pieces is counted here in the
// same transaction; a line counts as missing or over as the manifest table shows it (the pieces
// short of, or beyond, what it expects), and as a line while it expects or holds a piece.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace quenor::domain {

/// A line's pieces.
struct LinePieces {
    std::int64_t expected = 0, received = 0;
};

/// What the kept totals of one shipment change by.
struct TotalsChange {
    std::int64_t expected = 0, received = 0, missing = 0, over = 0, lines = 0;

    TotalsChange& operator+=(const TotalsChange& other);
    bool empty() const;
};

/// What one line going from `before` to `after` changes its shipment's totals by (a new line
/// starts at 0, 0).
TotalsChange line_change(LinePieces before, LinePieces after);

/// The SET items of an UPDATE of shipments that add a change to its totals, bound as
/// totals_change_params gives them from ?2 on (?1 being the shipment's id).
inline constexpr const char* kAddTotalsSet =
    "total_expected = total_expected + ?2, total_received = total_received + ?3,"
    " total_missing = total_missing + ?4, total_over = total_over + ?5, total_lines = total_lines + ?6";

/// The bound values of an UPDATE using kAddTotalsSet: the shipment's id, then the change.
std::vector<store::Value> totals_change_params(const std::string& shipment_id, const TotalsChange& change);

/// Counts one line of `shipment_id` going from `before` to `after` (a new line starts at 0, 0).
void count_line_change(store::Tx& tx, const std::string& shipment_id, LinePieces before, LinePieces after);

/// Counts a shipment's totals again from its lines, for lines written without count_line_change.
void recount_shipment_totals(store::Tx& tx, const std::string& shipment_id);

/// The columns of a stored total as a summary reads them (expected, received, missing, over,
/// line_count), over a shipment aliased `s`.
inline constexpr const char* kShipmentTotalsColumns =
    "s.total_expected AS expected, s.total_received AS received, s.total_missing AS missing,"
    " s.total_over AS over, s.total_lines AS line_count";

}  // namespace quenor::domain
