// Sales and returns summed where the figures read them: per buyer, location and UTC day
// (sales_days) and per quarter hour (sales_quarters), each sale or return counted in the same
// transaction as its movement, from the price and cost stored on the movement (so it stays right
// however those were chosen, and a later price list rewrites nothing).
//
// A period [start, end) is read as whole UTC days from the days, the quarter hours around them
// from the quarters (a page's local midnight falls on a quarter hour in every time zone), and
// what is left at either end, less than a quarter hour, from the movements themselves. So a
// figure costs the days of its period, never the movements of years of history.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace quenor::domain {

/// The four scan operations of the sales terminal; a sale moves -1 and a return +1.
inline constexpr const char* kSalesOperationsSql = "('retail_sale', 'online_sale', 'retail_return', 'online_return')";
bool is_sales_operation(const std::string& operation);

/// Sales less returns.
struct SalesTotals {
    std::int64_t units_sold = 0;     // pieces sold less pieces returned
    std::int64_t revenue_cents = 0;  // their prices, returns taken off
    std::int64_t cost_cents = 0;     // their costs, returns taken off
    std::int64_t gross_profit_cents() const { return revenue_cents - cost_cents; }
    SalesTotals& operator+=(const SalesTotals& o) {
        units_sold += o.units_sold, revenue_cents += o.revenue_cents, cost_cents += o.cost_cents;
        return *this;
    }
};

/// Counts a movement of `quantity_change` pieces at `scanned_at` (a ledger instant) sold or taken
/// back at its unit price and cost; a negative `sign` takes it off again.
void count_sale(store::Tx& tx, const std::string& client_id, const std::string& location_id,
                const std::string& scanned_at, std::int64_t quantity_change, std::optional<std::int64_t> price,
                std::optional<std::int64_t> cost, int sign = 1);

/// Whose sales: one buyer or every buyer, one location or all.
struct SalesScope {
    std::optional<std::string> client_id, location_id;
};

/// Sales and returns at or after `start` and before `end` (ledger instants; open when missing).
SalesTotals sales_between(store::Tx& tx, const SalesScope& scope, const std::optional<std::string>& start,
                          const std::optional<std::string>& end);

/// Sales and returns of each span [bounds[i], bounds[i+1]) (increasing ledger instants).
std::vector<SalesTotals> sales_per_span(store::Tx& tx, const SalesScope& scope, const std::vector<std::string>& bounds);

}  // namespace quenor::domain
