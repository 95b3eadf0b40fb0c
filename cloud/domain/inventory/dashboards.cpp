/*
 * Reads the dashboards: money figures for a span, the same per day, and the buyer overview page.
 * Client instants pass through ledger_instant, which accepts only a fixed UTC form and rewrites it
 * with exactly three fraction digits so it compares as text with ledger times. checked_instant
 * turns a bad instant into a refusal naming the argument. actor.buyer() scopes each query, and
 * when it is empty the buyer condition is left out, so the figures cover every buyer.
 */
#include "domain/inventory/dashboards.hpp"

#include <algorithm>
#include <cctype>

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "domain/catalogue/sku_listing.hpp"
#include "domain/catalogue/values.hpp"
#include "domain/inventory/figures_messages.hpp"
#include "domain/inventory/stock_views.hpp"
#include "domain/shipments/shipment_status.hpp"
#include "store/conditions.hpp"

namespace quenor::domain {

using store::Value;

namespace {

// Missing, empty, or blank after trimming all count as not given.
bool given(const std::optional<std::string>& v) { return v && !trim(*v).empty(); }

bool digits(const std::string& s, std::size_t from, std::size_t count) {
    // Bounds are checked first, so a short string fails instead of being read past its end.
    if (from + count > s.size()) return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// One approved SKU as the overview shows it; garments are not reserved, so all on hand is available.
OverviewRow overview_row(const store::Row& r) {
    OverviewRow row;
    row.style_code = r.text("style_code");
    row.colour = r.text("colour");
    row.size = r.text("size");
    row.barcode = r.text("barcode");
    row.origin_country = r.text("origin_country");
    row.current_stock = r.integer("current_stock");
    row.incoming = r.integer("incoming");
    row.available = row.current_stock;
    // Example: 0 on hand and 5 incoming gives incoming; 0 and 0 gives out; any stock on hand gives
    // in, whatever is incoming.
    row.stock_status = row.current_stock > 0 ? "in" : row.incoming > 0 ? "incoming" : "out";
    return row;
}

// Whether "YYYY-MM-DDTHH:MM:SS..." names a real moment: a month of the year, a day of that
// month, an hour of the day, a minute and a second (2026-13-45 or 24:00 are no moment).
bool on_the_calendar(const std::string& s) {
    // Called only after ledger_instant has checked the digit layout, so each stoi sees two or four
    // digits.
    const int year = std::stoi(s.substr(0, 4)), month = std::stoi(s.substr(5, 2)), day = std::stoi(s.substr(8, 2));
    // 1900 is not a leap year and 2000 is; a leap February allows day 29.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] + (month == 2 && leap)) return false;
    return std::stoi(s.substr(11, 2)) < 24 && std::stoi(s.substr(14, 2)) < 60 && std::stoi(s.substr(17, 2)) < 60;
}

}  // namespace

std::optional<std::string> ledger_instant(const std::string& text) {
    const std::string s = trim(text);
    // YYYY-MM-DDTHH:MM:SS, then an optional fraction of 1 to 3 digits, then Z.
    if (s.size() < 20 || !digits(s, 0, 4) || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' || !digits(s, 8, 2) ||
        s[10] != 'T' || !digits(s, 11, 2) || s[13] != ':' || !digits(s, 14, 2) || s[16] != ':' || !digits(s, 17, 2))
        return std::nullopt;
    std::string fraction;
    // Index 19 is the first character after the seconds; the size check of 20 or more makes it
    // readable.
    std::size_t at = 19;
    if (s[at] == '.') {
        ++at;
        // At most three digits are taken; a fourth stays at `at` and fails the Z check below, so
        // 00.1234Z is refused.
        while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])) && fraction.size() < 3)
            fraction += s[at++];
        // A dot with no digit after it is refused.
        if (fraction.empty()) return std::nullopt;
    }
    // Z must be the last character, with nothing after it.
    if (at != s.size() - 1 || s[at] != 'Z') return std::nullopt;
    if (!on_the_calendar(s)) return std::nullopt;
    // Padding gives .500Z for .5Z, and .000Z when no fraction was sent.
    fraction.resize(3, '0');
    return s.substr(0, 19) + "." + fraction + "Z";
}

std::optional<std::string> checked_instant(const std::optional<std::string>& text, const std::string& name) {
    if (!given(text)) return std::nullopt;
    auto instant = ledger_instant(*text);
    if (!instant) throw refused(msg::kInstantInvalid, {{"name", name}});
    return instant;
}

FinancialFigures financial_figures(store::Tx& tx, const Actor& actor, const std::optional<std::string>& start,
                                   const std::optional<std::string>& end,
                                   const std::optional<std::string>& location_id) {
    // A blank location means every location; a given one is trimmed before it is bound.
    const SalesScope scope{actor.buyer(), given(location_id) ? std::optional(trim(*location_id)) : std::nullopt};
    FinancialFigures f;
    f.sales = sales_between(tx, scope, start, end);
    store::Conditions c;
    if (scope.client_id) c.add("client_id = " + c.bind(*scope.client_id));
    if (scope.location_id) c.add("location_id = " + c.bind(*scope.location_id));
    // coalesce makes the sum 0 when no row matches, so the query always returns a row to read.
    f.inventory_cost_cents =
        tx.query_one("SELECT coalesce(sum(cost_value_cents), 0) AS value FROM stock_levels" + c.where(), c.params())
            ->integer("value");
    return f;
}

std::vector<SalesDay> daily_sales(store::Tx& tx, const Actor& actor, const std::vector<std::string>& day_starts) {
    // kMaxSeriesDays + 1 starts bound kMaxSeriesDays days: 93 starts give 92 days.
    const auto refuse = [] { return refused(msg::kDayStartsInvalid, {{"max", std::to_string(kMaxSeriesDays + 1)}}); };
    if (day_starts.size() < 2 || day_starts.size() > kMaxSeriesDays + 1) throw refuse();
    std::vector<std::string> bounds;
    for (const auto& text : day_starts) {
        auto instant = ledger_instant(text);
        // Each start must be strictly later than the one before, so a duplicate is refused.
        // Comparing as text works because every bound now has the same fixed-width form.
        if (!instant || (!bounds.empty() && *instant <= bounds.back())) throw refuse();
        bounds.push_back(*instant);
    }
    const auto totals = sales_per_span(tx, SalesScope{actor.buyer(), std::nullopt}, bounds);
    std::vector<SalesDay> days;
    // Each total is labelled with the start bound of its span.
    for (std::size_t i = 0; i < totals.size(); ++i) days.push_back({bounds[i], totals[i]});
    return days;
}

BuyerOverview buyer_overview(store::Tx& tx, const Actor& actor, const std::optional<std::string>& search,
                             std::int64_t limit, std::int64_t offset) {
    const auto buyer = actor.buyer();
    BuyerOverview out;
    {
        // The summary from kept totals: approved SKUs per buyer, pieces on hand per location, and
        // the pieces still missing on the shipments on their way (every SKU on one is approved).
        store::Conditions c;
        if (buyer) c.add("client_id = " + c.bind(*buyer));
        out.sku_count = tx.query_one("SELECT coalesce(sum(approved_skus), 0) AS n FROM buyer_sku_counts" + c.where(),
                                     c.params())->integer("n");
        out.current_stock =
            tx.query_one("SELECT coalesce(sum(on_hand), 0) AS n FROM stock_levels" + c.where(), c.params())->integer("n");
        // Starts from c's parameters, so ?1 is the buyer, the only value bound in c. With no buyer
        // the list is empty and only the status condition applies.
        store::Conditions on_way(c.params());
        if (buyer) on_way.add("client_id = ?1");
        on_way.add("status IN (" + kDispatchedSql + ", " + kReceivingSql + ")");
        out.incoming = tx.query_one("SELECT coalesce(sum(total_missing), 0) AS n FROM shipments" + on_way.where(),
                                    on_way.params())->integer("n");
    }
    // The page: approved SKUs in the overview's order (style, colour, size, barcode; an index of
    // its own), each with its stock on hand and the pieces missing on the shipments on their way.
    std::vector<Value> params;
    std::string from = " FROM skus k";
    // matching_skus_sql adds its own parameters to `params`; the cross join with k.barcode =
    // hit.ref keeps only SKUs whose barcode it returned.
    if (given(search))
        from = " FROM (" + matching_skus_sql(sku_search(*search), buyer.value_or(""), params) +
               ") hit CROSS JOIN skus k";
    // Built on the search parameters, so the buyer bound below numbers after them.
    store::Conditions c(std::move(params));
    if (given(search)) c.add("k.barcode = hit.ref");
    if (buyer) c.add("k.client_id = " + c.bind(*buyer));
    c.add("k.kind = 'production' AND k.approved = 1");
    // Per line, only a shortfall counts as incoming: 10 expected and 12 received adds 0, not -2.
    // limit is clamped to 0 through kMaxPageRows and a negative offset becomes 0 before both are
    // written into the SQL.
    const std::string sql =
        "SELECT k.barcode AS barcode, st.style_code AS style_code, k.colour AS colour, k.size AS size,"
        " st.origin_country AS origin_country,"
        " (SELECT coalesce(sum(i.current_qty), 0) FROM stock_items i"
        "   WHERE i.barcode = k.barcode AND i.deleted_at IS NULL) AS current_stock,"
        " (SELECT coalesce(sum(CASE WHEN l.expected > l.received THEN l.expected - l.received ELSE 0 END), 0)"
        "   FROM shipments s JOIN shipment_lines l ON l.shipment_id = s.id AND l.barcode = k.barcode"
        "   WHERE s.client_id = k.client_id AND s.status IN (" +
        kDispatchedSql + ", " + kReceivingSql + ")) AS incoming" + from +
        " JOIN styles st ON st.id = k.style_id" + c.where() +
        " ORDER BY k.style_key, k.colour, k.size_rank, k.barcode LIMIT " +
        std::to_string(std::clamp<std::int64_t>(limit, 0, kMaxPageRows)) + " OFFSET " +
        std::to_string(std::max<std::int64_t>(offset, 0));
    for (const auto& r : tx.query(sql, c.params())) out.rows.push_back(overview_row(r));
    return out;
}

}  // namespace quenor::domain
