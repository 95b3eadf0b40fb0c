// What the inventory, sales and owner pages read of live stock: the stock list, the day's
// figures, the movement history, the alert counts and the notifications. Read only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/identity/identity.hpp"
#include "domain/inventory/stock_ledger.hpp"
#include "store/db.hpp"

namespace quenor::domain {

/// Pages are cut to this many rows whatever the caller asks.
inline constexpr std::int64_t kMaxPageRows = 500;

struct StockItem {
    std::string id, style_code, colour, size, barcode, location_id, location;
    std::int64_t current_qty = 0, received = 0, retail_sold = 0, online_sold = 0;
};

/// The buyer's stock items at a location (every location when none), deleted ones left out,
/// by style, colour, size rank and barcode. `search` matches the style (normalised), colour,
/// size or barcode.
std::vector<StockItem> stock_page(store::Tx& tx, const Actor& actor, const std::optional<std::string>& search,
                                  const std::optional<std::string>& location_id, std::int64_t limit,
                                  std::int64_t offset);

struct StockFigures {
    std::int64_t on_hand = 0, received = 0, retail_sold = 0, online_sold = 0, returns = 0;
};

/// Pieces on hand now, and the pieces received, sold and returned since `day_start` (an ISO
/// instant; every movement when none).
StockFigures stock_figures(store::Tx& tx, const Actor& actor, const std::optional<std::string>& day_start,
                           const std::optional<std::string>& location_id);

/// Movements newest first, for one buyer or (company-wide actor) every buyer.
std::vector<Movement> activity_page(store::Tx& tx, const Actor& actor, const std::optional<std::string>& search,
                                    const std::optional<std::string>& operation,
                                    const std::optional<std::string>& location_id, std::int64_t limit,
                                    std::int64_t offset);

struct AlertCounts {
    std::int64_t incoming_shipments = 0, variance_shipments = 0, low_stock_skus = 0, out_of_stock_skus = 0;
};

/// Incoming: production shipments dispatched or being received with pieces expected. Variance:
/// closed shipments with a missing or extra piece. Low: stock items with 1..`low_threshold` on
/// hand. Out: stock items with nothing on hand.
AlertCounts alert_counts(store::Tx& tx, const Actor& actor, std::int64_t low_threshold);

struct Notice {
    std::string title, message, created_at;
    std::optional<std::string> read_at;
};

struct NoticePage {
    std::int64_t unread = 0;
    std::vector<Notice> rows;
};

/// The notifications addressed to the caller's desk (the owner's, or the buyer's inventory
/// staff's), newest first; `unread` counts those this account has not read.
NoticePage notifications_page(store::Tx& tx, const Actor& actor, std::int64_t limit);

}  // namespace quenor::domain
