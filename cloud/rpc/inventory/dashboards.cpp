// The owner's and the buyers' read-only dashboards: the financial figures, the daily sales of the
// owner's chart, and the buyer inventory overview (the only function a buyer account calls).
#include "domain/inventory/dashboards.hpp"

#include "rpc/registry.hpp"

namespace quenor::rpc {

using domain::Role;

namespace {

// Whole cents as the money amount the page formats (CAD, two decimals).
json amount(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

// Each money figure goes out twice, as a decimal amount for display and as exact cents; for
// example revenue_cents 12345 gives revenue 123.45, and gross profit comes from
// t.gross_profit_cents().
json totals_json(const domain::SalesTotals& t) {
    return {{"units_sold", t.units_sold},
            {"revenue", amount(t.revenue_cents)},
            {"revenue_cents", t.revenue_cents},
            {"gross_profit", amount(t.gross_profit_cents())},
            {"gross_profit_cents", t.gross_profit_cents()}};
}

// Must list the same keys as totals_json, since both the financial answer and each daily row
// extend it with ans::with.
Shape totals_shape() {
    return ans::object({{"units_sold", ans::integer},
                        {"revenue", ans::number},
                        {"revenue_cents", ans::integer},
                        {"gross_profit", ans::number},
                        {"gross_profit_cents", ans::integer}});
}

// Owner only; p_start and p_end are optional text that checked_instant validates under their own
// parameter names, and p_location_id narrows the figures.
Function financial_dashboard() {
    return {"quenor_owner_financial_dashboard_v299",
            {{"p_start", Type::Text, nullptr, false, 64},
             {"p_end", Type::Text, nullptr, false, 64},
             {"p_location_id", Type::Id, nullptr}},
            ans::with(totals_shape(), {{"inventory_cost_value", ans::number},
                                       {"inventory_cost_value_cents", ans::integer},
                                       {"currency", ans::text}}),
            static_cast<domain::Roles>(Role::Owner),
            kBuyerOrCompany,
            store::TxMode::Read,
            [](Call& call) -> json {
                const auto start = domain::checked_instant(call.text("p_start"), "p_start");
                const auto end = domain::checked_instant(call.text("p_end"), "p_end");
                const auto f = domain::financial_figures(call.tx, call.actor, start, end, call.filter("p_location_id"));
                // Starts from the sales totals and adds the inventory cost, in amount and cents,
                // and the currency, matching the ans::with extension of totals_shape.
                json out = totals_json(f.sales);
                out["inventory_cost_value"] = amount(f.inventory_cost_cents);
                out["inventory_cost_value_cents"] = f.inventory_cost_cents;
                out["currency"] = domain::kFiguresCurrency;
                return out;
            }};
}

// The owner's "Last 30 days" chart: units sold and revenue per local day of the page.
Function daily_sales() {
    return {"quenor_owner_daily_sales_v430",
            {{"p_day_starts", Type::List, nullptr, true}},
            ans::object(
                {{"currency", ans::text}, {"days", ans::list(ans::with(totals_shape(), {{"day_start", ans::text}}))}}),
            static_cast<domain::Roles>(Role::Owner),
            kBuyerOrCompany,
            store::TxMode::Read,
            [](Call& call) -> json {
                std::vector<std::string> starts;
                // A non-string entry becomes "" rather than being dropped, so starts has one entry
                // per element of the list that was sent.
                for (const auto& v : call.raw("p_day_starts"))
                    starts.push_back(v.is_string() ? v.get<std::string>() : "");
                json days = json::array();
                // Each day's totals get the day_start that domain::daily_sales returned for it, so
                // rows and days stay paired.
                for (const auto& d : domain::daily_sales(call.tx, call.actor, starts)) {
                    json day = totals_json(d.sales);
                    day["day_start"] = d.day_start;
                    days.push_back(std::move(day));
                }
                return {{"currency", domain::kFiguresCurrency}, {"days", days}};
            }};
}

// Open to Buyer, Owner and Group; p_limit defaults to 100 and p_offset to 0, and value_or repeats
// those defaults.
Function buyer_inventory_overview() {
    return {
        "quenor_buyer_inventory_overview_v316",
        {{"p_search", Type::Text, nullptr, false, 200},
         {"p_limit", Type::Integer, 100},
         {"p_offset", Type::Integer, 0}},
        ans::object(
            {{"summary",
              ans::object({{"sku_count", ans::integer}, {"current_stock", ans::integer}, {"incoming", ans::integer}})},
             {"rows", ans::list(ans::object({{"style_code", ans::text},
                                             {"colour", ans::text},
                                             {"size", ans::text},
                                             {"barcode", ans::text},
                                             {"stock_status", ans::text},
                                             {"current_stock", ans::integer},
                                             {"incoming", ans::integer},
                                             {"available", ans::integer},
                                             {"origin_country", ans::text}}))}}),
        Role::Buyer | Role::Owner | Role::Group,
        kBuyerOrCompany,
        store::TxMode::Read,
        [](Call& call) -> json {
            const auto o =
                domain::buyer_overview(call.tx, call.actor, call.filter("p_search"),
                                       call.integer("p_limit").value_or(100), call.integer("p_offset").value_or(0));
            json rows = json::array();
            for (const auto& r : o.rows)
                rows.push_back({{"style_code", r.style_code},
                                {"colour", r.colour},
                                {"size", r.size},
                                {"barcode", r.barcode},
                                {"stock_status", r.stock_status},
                                {"current_stock", r.current_stock},
                                {"incoming", r.incoming},
                                {"available", r.available},
                                {"origin_country", r.origin_country}});
            // The summary counts come from o itself, not from adding up the returned rows.
            return {
                {"summary", {{"sku_count", o.sku_count}, {"current_stock", o.current_stock}, {"incoming", o.incoming}}},
                {"rows", rows}};
        }};
}

}  // namespace

void register_dashboards(Registry& r) {
    for (auto f : {financial_dashboard(), daily_sales(), buyer_inventory_overview()}) r.add(std::move(f));
}

}  // namespace quenor::rpc
