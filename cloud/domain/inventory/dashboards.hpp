// The owner's and the buyers' read-only dashboards: money figures of the sales and returns that
// were scanned, the same by day for the owner's chart, and the buyer's approved SKUs with their
// current and incoming stock.
//
// Money is kept in whole cents. Every sale and return movement carries the unit price and unit
// cost it was made at (copied from the style registry when it was scanned), so revenue and
// gross profit add up from the ledger alone and a later price change rewrites nothing. The
// inventory value is stock on hand at today's unit cost.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/identity/identity.hpp"
#include "domain/inventory/sales_rollup.hpp"
#include "store/db.hpp"

namespace quenor::domain {

/// The currency of every money figure.
inline constexpr const char* kFiguresCurrency = "CAD";
/// The most days the daily series answers in one call.
inline constexpr std::size_t kMaxSeriesDays = 92;


struct FinancialFigures {
    SalesTotals sales;
    std::int64_t inventory_cost_cents = 0;  // pieces on hand times their unit cost today
};

/// An instant as the client sends it ("2026-09-18T04:00:00Z" or with milliseconds), written as
/// the ledger writes its times so that the two compare as text; nullopt for anything else.
std::optional<std::string> ledger_instant(const std::string& text);

/// The argument `name` as a ledger instant: nullopt when missing or blank, refused when it is
/// not a UTC date and time.
std::optional<std::string> checked_instant(const std::optional<std::string>& text, const std::string& name);

/// The financial figures of the actor's buyer (every buyer when company-wide): sales and returns
/// scanned at or after `start` and before `end` (open when missing) at the location (all when
/// missing), and the stock on hand there now. `start` and `end` are ledger instants.
FinancialFigures financial_figures(store::Tx& tx, const Actor& actor, const std::optional<std::string>& start,
                                   const std::optional<std::string>& end,
                                   const std::optional<std::string>& location_id);

struct SalesDay {
    std::string day_start;
    SalesTotals sales;
};

/// Sales and returns per day, every location: day i runs from day_starts[i] to day_starts[i+1]
/// (so the caller draws its own local days, summer time included). Refuses fewer than 2, more
/// than kMaxSeriesDays + 1, or instants that do not increase.
std::vector<SalesDay> daily_sales(store::Tx& tx, const Actor& actor, const std::vector<std::string>& day_starts);

struct OverviewRow {
    std::string style_code, colour, size, barcode, stock_status, origin_country;
    std::int64_t current_stock = 0, incoming = 0, available = 0;
};

struct BuyerOverview {
    std::int64_t sku_count = 0, current_stock = 0, incoming = 0;  // over every approved SKU
    std::vector<OverviewRow> rows;
};

/// The approved SKUs of the actor's buyer (every buyer when company-wide): production SKUs on a
/// confirmed shipment or with a stock item (marked on the SKU as that happens). Current stock is on hand at every location,
/// incoming the unreceived pieces of dispatched and receiving shipments, available the current
/// stock (garments are not reserved). Status "in" with stock, else "incoming" with pieces on
/// their way, else "out". Rows by style, colour, size rank and barcode; `search` matches the
/// style (normalised), colour, size or barcode; the summary ignores the search.
BuyerOverview buyer_overview(store::Tx& tx, const Actor& actor, const std::optional<std::string>& search,
                             std::int64_t limit, std::int64_t offset);

}  // namespace quenor::domain
