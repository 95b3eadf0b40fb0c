#include "domain/inventory/dashboards.hpp"

#include <algorithm>
#include <cctype>

#include "core/api_error.hpp"
#include "domain/catalogue/values.hpp"
#include "domain/inventory/figures_messages.hpp"
#include "domain/inventory/stock_views.hpp"
#include "domain/shipments/shipment_status.hpp"

namespace quenor::domain {

using store::Value;

namespace {

// The four scan operations of the sales terminal; a sale moves -1 and a return +1, so minus the
// change counts a sale as one piece sold and a return as one taken back.
constexpr const char* kSalesOperations = "('retail_sale', 'online_sale', 'retail_return', 'online_return')";

constexpr const char* kTotalsSelect =
    "SELECT coalesce(sum(-m.quantity_change), 0) AS units,"
    " coalesce(sum(-m.quantity_change * coalesce(m.unit_price_cents, 0)), 0) AS revenue,"
    " coalesce(sum(-m.quantity_change * coalesce(m.unit_cost_cents, 0)), 0) AS cost "
    "FROM stock_movements m WHERE m.operation IN ";

SalesTotals totals_from(const store::Row& r) { return {r.integer("units"), r.integer("revenue"), r.integer("cost")}; }

Value buyer_value(const Actor& actor) {
    const auto buyer = actor.buyer();
    return buyer ? Value(*buyer) : Value(nullptr);
}

bool given(const std::optional<std::string>& v) { return v && !trim(*v).empty(); }

bool digits(const std::string& s, std::size_t from, std::size_t count) {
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
    row.stock_status = row.current_stock > 0 ? "in" : row.incoming > 0 ? "incoming" : "out";
    return row;
}

// Whether "YYYY-MM-DDTHH:MM:SS..." names a real moment: a month of the year, a day of that
// month, an hour of the day, a minute and a second (2026-13-45 or 24:00 are no moment).
bool on_the_calendar(const std::string& s) {
    const int year = std::stoi(s.substr(0, 4)), month = std::stoi(s.substr(5, 2)), day = std::stoi(s.substr(8, 2));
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
    std::size_t at = 19;
    if (s[at] == '.') {
        ++at;
        while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])) && fraction.size() < 3)
            fraction += s[at++];
        if (fraction.empty()) return std::nullopt;
    }
    if (at != s.size() - 1 || s[at] != 'Z') return std::nullopt;
    if (!on_the_calendar(s)) return std::nullopt;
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
    const Value client = buyer_value(actor);
    const Value location = given(location_id) ? Value(trim(*location_id)) : Value(nullptr);
    FinancialFigures f;
    f.sales = totals_from(*tx.query_one(
        std::string(kTotalsSelect) + kSalesOperations +
            " AND (CAST(?1 AS TEXT) IS NULL OR m.client_id = ?1) AND (CAST(?2 AS TEXT) IS NULL OR m.location_id = ?2)"
            " AND (CAST(?3 AS TEXT) IS NULL OR m.scanned_at >= ?3) AND (CAST(?4 AS TEXT) IS NULL OR m.scanned_at < ?4)",
        {client, location, start ? Value(*start) : Value(nullptr), end ? Value(*end) : Value(nullptr)}));
    f.inventory_cost_cents =
        tx.query_one(
              "SELECT coalesce(sum(i.current_qty * coalesce(k.unit_cost_cents, st.unit_cost_cents, 0)), 0) AS value "
              "FROM stock_items i JOIN skus k ON k.barcode = i.barcode JOIN styles st ON st.id = k.style_id "
              "WHERE i.deleted_at IS NULL AND (CAST(?1 AS TEXT) IS NULL OR i.client_id = ?1)"
              " AND (CAST(?2 AS TEXT) IS NULL OR i.location_id = ?2)",
              {client, location})
            ->integer("value");
    return f;
}

std::vector<SalesDay> daily_sales(store::Tx& tx, const Actor& actor, const std::vector<std::string>& day_starts) {
    const auto refuse = [] { return refused(msg::kDayStartsInvalid, {{"max", std::to_string(kMaxSeriesDays + 1)}}); };
    if (day_starts.size() < 2 || day_starts.size() > kMaxSeriesDays + 1) throw refuse();
    std::vector<std::string> bounds;
    for (const auto& text : day_starts) {
        auto instant = ledger_instant(text);
        if (!instant || (!bounds.empty() && *instant <= bounds.back())) throw refuse();
        bounds.push_back(*instant);
    }
    // One indexed range read per day: exact for any time zone, and at most kMaxSeriesDays reads.
    const std::string sql = std::string(kTotalsSelect) + kSalesOperations +
                            " AND (CAST(?1 AS TEXT) IS NULL OR m.client_id = ?1) AND m.scanned_at >= ?2"
                            " AND m.scanned_at < ?3";
    const Value client = buyer_value(actor);
    std::vector<SalesDay> days;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
        days.push_back({bounds[i], totals_from(*tx.query_one(sql, {client, bounds[i], bounds[i + 1]}))});
    return days;
}

BuyerOverview buyer_overview(store::Tx& tx, const Actor& actor, const std::optional<std::string>& search,
                             std::int64_t limit, std::int64_t offset) {
    // Every approved SKU of the buyer with its stock on hand and its pieces on their way.
    const std::string approved =
        "SELECT k.barcode AS barcode, st.style_code AS style_code, st.style_key AS style_key, k.colour AS colour,"
        " k.size AS size, st.origin_country AS origin_country,"
        " (SELECT coalesce(sum(i.current_qty), 0) FROM stock_items i"
        "   WHERE i.barcode = k.barcode AND i.deleted_at IS NULL) AS current_stock,"
        " (SELECT coalesce(sum(CASE WHEN l.expected > l.received THEN l.expected - l.received ELSE 0 END), 0)"
        "   FROM shipment_lines l JOIN shipments s ON s.id = l.shipment_id"
        "   WHERE l.barcode = k.barcode AND s.status IN (" +
        kDispatchedSql + ", " + kReceivingSql +
        ")) AS incoming "
        "FROM skus k JOIN styles st ON st.id = k.style_id "
        "WHERE k.kind = 'production' AND (CAST(?1 AS TEXT) IS NULL OR k.client_id = ?1)"
        " AND (EXISTS (SELECT 1 FROM stock_items i WHERE i.barcode = k.barcode AND i.deleted_at IS NULL)"
        "  OR EXISTS (SELECT 1 FROM shipment_lines l JOIN shipments s ON s.id = l.shipment_id"
        "   WHERE l.barcode = k.barcode AND s.status <> " +
        kBuildingSql + "))";
    const Value client = buyer_value(actor);
    BuyerOverview out;
    auto sum = tx.query_one(
        "SELECT count(*) AS skus, coalesce(sum(a.current_stock), 0) AS stock, coalesce(sum(a.incoming), 0) AS incoming"
        " FROM (" +
            approved + ") a",
        {client});
    out.sku_count = sum->integer("skus");
    out.current_stock = sum->integer("stock");
    out.incoming = sum->integer("incoming");

    std::string sql = "SELECT * FROM (" + approved + ") a WHERE 1 = 1";
    std::vector<Value> params{client};
    if (given(search)) {
        const std::string s = trim(*search);
        const std::string key = normalize_style(s);
        sql +=
            " AND ((?2 <> '' AND a.style_key LIKE ?3 ESCAPE '\\') OR lower(a.colour) LIKE ?4 ESCAPE '\\'"
            " OR lower(a.size) = ?5 OR a.barcode LIKE ?6 ESCAPE '\\')";
        params.insert(params.end(), {key, store::contains_pattern(key), store::contains_pattern(colour_key(s)),
                                     colour_key(s), store::contains_pattern(s)});
    }
    sql += " ORDER BY a.style_key, a.colour, " + size_rank_sql("a.size") + ", a.barcode LIMIT " +
           std::to_string(std::clamp<std::int64_t>(limit, 0, kMaxPageRows)) + " OFFSET " +
           std::to_string(std::max<std::int64_t>(offset, 0));
    for (const auto& r : tx.query(sql, params)) out.rows.push_back(overview_row(r));
    return out;
}

}  // namespace quenor::domain
