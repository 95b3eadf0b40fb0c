/*
 * Sums sales (units, revenue, cost) over time ranges by splitting each range into pieces: raw
 * stock movements at its ragged ends, quarter-hour rollup rows around whole days, and day rollup
 * rows in between. count_sale keeps both rollup tables current by adding each sale movement into
 * its day row and its quarter row. sales_between reads one range piece by piece. sales_per_span
 * splits a series of consecutive spans the same way, reads each rollup table once over the whole
 * series, and sums each span from those rows in memory, relying on the rollup keys sorting in time
 * order.
 */
#include "domain/inventory/sales_rollup.hpp"

#include <algorithm>
#include <map>

#include "core/clock.hpp"
#include "store/conditions.hpp"

namespace quenor::domain {

namespace {

constexpr std::int64_t kQuarterMs = 15 * 60 * 1000;
constexpr std::int64_t kDayMs = 24 * 60 * 60 * 1000;

// Rounds down to a multiple of unit, negative times included: t = -1 with a quarter unit gives -1
// - 899999 = -900000, not 0.
std::int64_t floor_to(std::int64_t t, std::int64_t unit) { return t - ((t % unit) + unit) % unit; }
// A time already on a boundary stays as it is; any other time goes up to the next boundary.
std::int64_t ceil_to(std::int64_t t, std::int64_t unit) {
    const std::int64_t f = floor_to(t, unit);
    return f == t ? t : f + unit;
}

// The date part of the ISO time is the day row's key.
std::string day_key(std::int64_t ms) { return iso_from_epoch_ms(ms).substr(0, 10); }
// The time is floored to its quarter hour and cut after the minutes, so 10:07:30 and 10:14:59
// share the 10:00 key.
std::string quarter_key(std::int64_t ms) { return iso_from_epoch_ms(floor_to(ms, kQuarterMs)).substr(0, 16); }

// Where a part of a period is read from. Times are epoch milliseconds; nullopt is open.
enum class Source { Movements, Quarters, Days };
// A from or to that is nullopt leaves that end of the piece open.
struct Piece {
    Source source;
    std::optional<std::int64_t> from, to;
};

// [a, b) as movements at its ends (less than a quarter hour each), quarter hours around whole
// days, and the whole days.
std::vector<Piece> pieces(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
    // Example with a at 10:07 on day 1 and b at 14:20 on day 3 (epoch days): movements [10:07,
    // 10:15), quarters [10:15, day 2), days [day 2, day 3), quarters [day 3, 14:15), movements
    // [14:15, 14:20).
    std::vector<Piece> out;
    const auto add = [&](Source s, std::optional<std::int64_t> from, std::optional<std::int64_t> to) {
        // Empty pieces are dropped. For example, an a already on a quarter boundary gives qa == a,
        // so no leading movements piece is added.
        if (from && to && *from >= *to) return;
        out.push_back({s, from, to});
    };
    if (a && b && *a >= *b) return out;
    // No whole quarter hour fits inside. For a at 10:07 and b at 10:20, the ceiling and the floor
    // are both 10:15, so the range is read from movements alone.
    if (a && b && ceil_to(*a, kQuarterMs) >= floor_to(*b, kQuarterMs)) {
        add(Source::Movements, a, b);
        return out;
    }
    const std::optional<std::int64_t> qa = a ? std::optional(ceil_to(*a, kQuarterMs)) : std::nullopt;
    const std::optional<std::int64_t> qb = b ? std::optional(floor_to(*b, kQuarterMs)) : std::nullopt;
    std::optional<std::int64_t> da = a ? std::optional(ceil_to(*a, kDayMs)) : std::nullopt;
    std::optional<std::int64_t> db = b ? std::optional(floor_to(*b, kDayMs)) : std::nullopt;
    if (a) add(Source::Movements, a, qa);
    // An open start leaves da empty and takes the else branch, so the day rollup covers everything
    // up to db.
    if (da && db && *da >= *db) {  // no whole day inside: quarter hours throughout
        add(Source::Quarters, qa, qb);
    } else {
        if (a) add(Source::Quarters, qa, da);
        add(Source::Days, da, db);
        if (b) add(Source::Quarters, db, qb);
    }
    if (b) add(Source::Movements, qb, b);
    return out;
}

// A string that epoch_ms_from_iso cannot read becomes an open end, just like a missing one.
std::optional<std::int64_t> instant_ms(const std::optional<std::string>& iso) {
    if (!iso) return std::nullopt;
    return epoch_ms_from_iso(*iso);
}

SalesTotals totals_from(const store::Row& r) { return {r.integer("units"), r.integer("revenue"), r.integer("cost")}; }

void add_scope(store::Conditions& c, const SalesScope& scope, const char* prefix) {
    if (scope.client_id) c.add(std::string(prefix) + "client_id = " + c.bind(*scope.client_id));
    if (scope.location_id) c.add(std::string(prefix) + "location_id = " + c.bind(*scope.location_id));
}

// Units sold are the negated quantity change, so a movement that adds stock back subtracts from
// the totals. A missing price or cost counts as zero.
SalesTotals movements_between(store::Tx& tx, const SalesScope& scope, std::int64_t from, std::int64_t to) {
    store::Conditions c;
    c.add(std::string("m.operation IN ") + kSalesOperationsSql);
    add_scope(c, scope, "m.");
    c.add("m.scanned_at >= " + c.bind(iso_from_epoch_ms(from)));
    c.add("m.scanned_at < " + c.bind(iso_from_epoch_ms(to)));
    return totals_from(
        *tx.query_one("SELECT coalesce(sum(-m.quantity_change), 0) AS units,"
                      " coalesce(sum(-m.quantity_change * coalesce(m.unit_price_cents, 0)), 0) AS revenue,"
                      " coalesce(sum(-m.quantity_change * coalesce(m.unit_cost_cents, 0)), 0) AS cost "
                      "FROM stock_movements m" +
                          c.where(),
                      c.params()));
}

// The rollup table and key column of a source, and the key of an instant in it.
struct Rollup {
    const char* table;
    const char* key;
    std::string (*key_of)(std::int64_t);
};
const Rollup kDays{"sales_days", "day", day_key};
const Rollup kQuarters{"sales_quarters", "quarter", quarter_key};

// Bounds are compared as key text. The range ends passed in from pieces sit on quarter or day
// boundaries, so each key matches its instant exactly.
store::Conditions rollup_conditions(const Rollup& r, const SalesScope& scope, std::optional<std::int64_t> from,
                                    std::optional<std::int64_t> to) {
    store::Conditions c;
    if (scope.client_id) c.add(std::string("client_id = ") + c.bind(*scope.client_id));
    if (from) c.add(std::string(r.key) + " >= " + c.bind(r.key_of(*from)));
    if (to) c.add(std::string(r.key) + " < " + c.bind(r.key_of(*to)));
    if (scope.location_id) c.add(std::string("location_id = ") + c.bind(*scope.location_id));
    return c;
}

SalesTotals rollup_between(store::Tx& tx, const Rollup& r, const SalesScope& scope, std::optional<std::int64_t> from,
                           std::optional<std::int64_t> to) {
    const store::Conditions c = rollup_conditions(r, scope, from, to);
    return totals_from(
        *tx.query_one(std::string("SELECT coalesce(sum(units), 0) AS units, coalesce(sum(revenue_cents), 0) AS revenue,"
                                  " coalesce(sum(cost_cents), 0) AS cost FROM ") +
                          r.table + c.where(),
                      c.params()));
}

// A rollup's rows over [from, to), summed per key, read once for many spans.
class RollupRows {
public:
    // Sums every row sharing a key (for example several locations when no location is given) into
    // one entry per key.
    RollupRows(store::Tx& tx, const Rollup& r, const SalesScope& scope, std::int64_t from, std::int64_t to) : r_(r) {
        const store::Conditions c = rollup_conditions(r, scope, from, to);
        for (const auto& row : tx.query(std::string("SELECT ") + r.key +
                                            " AS k, sum(units) AS units,"
                                            " sum(revenue_cents) AS revenue, sum(cost_cents) AS cost FROM " +
                                            r.table + c.where() + " GROUP BY " + r.key,
                                        c.params()))
            rows_.emplace(row.text("k"), totals_from(row));
    }
    // The range runs from the first key not before from's key up to the first key not before to's
    // key, which is [from, to) as long as keys sort like times.
    SalesTotals between(std::int64_t from, std::int64_t to) const {
        SalesTotals t;
        for (auto it = rows_.lower_bound(r_.key_of(from)), end = rows_.lower_bound(r_.key_of(to)); it != end; ++it)
            t += it->second;
        return t;
    }

private:
    // Refers to kDays or kQuarters, which live for the whole program.
    const Rollup& r_;
    std::map<std::string, SalesTotals> rows_;
};

void upsert(store::Tx& tx, const Rollup& r, const std::string& client_id, const std::string& key,
            const std::string& location_id, const SalesTotals& t) {
    // Adds onto an existing row instead of replacing it, so counting the same movement twice
    // counts its totals twice.
    tx.exec(std::string("INSERT INTO ") + r.table + "(client_id, " + r.key +
                ", location_id, units, revenue_cents, cost_cents) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
                " ON CONFLICT(client_id, " +
                r.key + ", location_id) DO UPDATE SET units = " + r.table +
                ".units + excluded.units, revenue_cents = " + r.table +
                ".revenue_cents + excluded.revenue_cents,"
                " cost_cents = " +
                r.table + ".cost_cents + excluded.cost_cents",
            {client_id, key, location_id, t.units_sold, t.revenue_cents, t.cost_cents});
}

}  // namespace

bool is_sales_operation(const std::string& op) {
    return op == "retail_sale" || op == "online_sale" || op == "retail_return" || op == "online_return";
}

void count_sale(store::Tx& tx, const std::string& client_id, const std::string& location_id,
                const std::string& scanned_at, std::int64_t quantity_change, std::optional<std::int64_t> price,
                std::optional<std::int64_t> cost, int sign) {
    const auto at = epoch_ms_from_iso(scanned_at);
    // The function throws rather than skipping, so the movement is never left out of the rollups.
    if (!at) throw store::StoreError("a movement time the ledger does not write: " + scanned_at);
    // Example: quantity_change -2, sign 1 and price 1500 give 2 units and 3000 revenue. With sign
    // -1, the same movement gives -2 units and -3000 revenue.
    const std::int64_t units = -quantity_change * sign;
    const SalesTotals t{units, units * price.value_or(0), units * cost.value_or(0)};
    // Both rollups get the same totals, so a day row equals the sum of its day's quarter rows.
    upsert(tx, kDays, client_id, day_key(*at), location_id, t);
    upsert(tx, kQuarters, client_id, quarter_key(*at), location_id, t);
}

SalesTotals sales_between(store::Tx& tx, const SalesScope& scope, const std::optional<std::string>& start,
                          const std::optional<std::string>& end) {
    SalesTotals t;
    // The totals are the sum over all pieces. An empty or reversed range yields no pieces and zero
    // totals.
    for (const Piece& p : pieces(instant_ms(start), instant_ms(end))) {
        switch (p.source) {
            case Source::Movements: t += movements_between(tx, scope, *p.from, *p.to); break;
            case Source::Quarters: t += rollup_between(tx, kQuarters, scope, p.from, p.to); break;
            case Source::Days: t += rollup_between(tx, kDays, scope, p.from, p.to); break;
        }
    }
    return t;
}

// n bounds give n - 1 spans, each running from one bound to the next. Fewer than two bounds give
// an empty result.
std::vector<SalesTotals> sales_per_span(store::Tx& tx, const SalesScope& scope,
                                        const std::vector<std::string>& bounds) {
    std::vector<std::vector<Piece>> spans;
    std::optional<std::int64_t> quarters_from, quarters_to, days_from, days_to;
    // Grows the range one rollup must cover so that a single read serves every span.
    const auto widen = [](std::optional<std::int64_t>& lo, std::optional<std::int64_t>& hi, const Piece& p) {
        lo = lo ? std::min(*lo, *p.from) : *p.from;
        hi = hi ? std::max(*hi, *p.to) : *p.to;
    };
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        spans.push_back(pieces(epoch_ms_from_iso(bounds[i]), epoch_ms_from_iso(bounds[i + 1])));
        for (const Piece& p : spans.back()) {
            if (p.source == Source::Quarters) widen(quarters_from, quarters_to, p);
            if (p.source == Source::Days) widen(days_from, days_to, p);
        }
    }
    // Each rollup read once over the series, each span summed from those rows.
    std::optional<RollupRows> quarters, days;
    // A rollup is read only when some span has a piece of its kind, and only such pieces use it
    // below.
    if (quarters_from) quarters.emplace(tx, kQuarters, scope, *quarters_from, *quarters_to);
    if (days_from) days.emplace(tx, kDays, scope, *days_from, *days_to);
    std::vector<SalesTotals> out;
    for (const auto& span : spans) {
        SalesTotals t;
        for (const Piece& p : span) {
            switch (p.source) {
                // Movement pieces stay per span, since each covers less than a quarter hour at a
                // span's end.
                case Source::Movements: t += movements_between(tx, scope, *p.from, *p.to); break;
                case Source::Quarters: t += quarters->between(*p.from, *p.to); break;
                case Source::Days: t += days->between(*p.from, *p.to); break;
            }
        }
        out.push_back(t);
    }
    return out;
}

}  // namespace quenor::domain
