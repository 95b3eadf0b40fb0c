/*
 * Keeps a shipment's stored totals in step with its lines: expected, received, missing, over and
 * lines. count_line_change applies the difference one line's change makes, computed by line_change
 * from the line's pieces before and after. recount_shipment_totals rebuilds every total from the
 * lines themselves. Both follow the same per-line rules, so either can keep the stored row
 * correct.
 */
#include "domain/shipments/shipment_totals.hpp"

#include <algorithm>

namespace quenor::domain {

namespace {

TotalsChange of(LinePieces l) {
    return {l.expected, l.received, std::max<std::int64_t>(l.expected - l.received, 0),
            std::max<std::int64_t>(l.received - l.expected, 0), l.expected > 0 || l.received > 0 ? 1 : 0};
}

}  // namespace

TotalsChange& TotalsChange::operator+=(const TotalsChange& other) {
    expected += other.expected;
    received += other.received;
    missing += other.missing;
    over += other.over;
    lines += other.lines;
    return *this;
}

bool TotalsChange::empty() const { return expected == 0 && received == 0 && missing == 0 && over == 0 && lines == 0; }

TotalsChange line_change(LinePieces before, LinePieces after) {
    const TotalsChange b = of(before), a = of(after);
    return {a.expected - b.expected, a.received - b.received, a.missing - b.missing, a.over - b.over,
            a.lines - b.lines};
}

std::vector<store::Value> totals_change_params(const std::string& shipment_id, const TotalsChange& change) {
    return {shipment_id, change.expected, change.received, change.missing, change.over, change.lines};
}

void count_line_change(store::Tx& tx, const std::string& shipment_id, LinePieces before, LinePieces after) {
    const TotalsChange change = line_change(before, after);
    // An unchanged line writes nothing.
    if (change.empty()) return;
    // The parameters follow totals_change_params: ?1 is the shipment, then expected, received,
    // missing, over and lines.
    tx.exec(std::string("UPDATE shipments SET ") + kAddTotalsSet + " WHERE id = ?1",
            totals_change_params(shipment_id, change));
}

void recount_shipment_totals(store::Tx& tx, const std::string& shipment_id) {
    // Applies the rules of of() summed over all lines, so a recount agrees with a run of
    // count_line_change calls made from the same starting totals.
    const auto t = tx.query_one(
        "SELECT coalesce(sum(expected), 0) AS expected, coalesce(sum(received), 0) AS received,"
        " coalesce(sum(CASE WHEN expected > received THEN expected - received ELSE 0 END), 0) AS missing,"
        " coalesce(sum(CASE WHEN received > expected THEN received - expected ELSE 0 END), 0) AS over,"
        " count(CASE WHEN expected > 0 OR received > 0 THEN 1 END) AS lines "
        "FROM shipment_lines WHERE shipment_id = ?1",
        {shipment_id});
    tx.exec(
        "UPDATE shipments SET total_expected = ?2, total_received = ?3, total_missing = ?4, total_over = ?5,"
        " total_lines = ?6 WHERE id = ?1",
        {shipment_id, t->integer("expected"), t->integer("received"), t->integer("missing"), t->integer("over"),
         t->integer("lines")});
}

}  // namespace quenor::domain
