// Production shipments of the shipment workspace: the shared open draft per buyer and origin,
// adding garments to it (scan and manual entry), setting and removing line quantities with an
// audit, confirmation (reference, dispatch, notification), and the lists and details every
// workspace reads.
//
// Buyer scope: every function takes the caller's effective buyer; `std::nullopt` (list and detail
// only) means company-wide, for an owner not tied to one buyer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/catalogue/colour_rules.hpp"
#include "domain/identity/identity.hpp"
#include "domain/identity/origins.hpp"
#include "domain/shipments/revisions.hpp"
#include "store/db.hpp"

namespace quenor::domain {

/// The largest garment quantity one call may add to or set on a line.
inline constexpr long long kMaxLineQuantity = 1'000'000;

/// A production shipment reference: "<origin code>-<year>-<sequence, at least 4 digits>", e.g. SL-2026-0007.
std::string shipment_reference(std::string_view origin_code, int year, long long sequence);

/// Labels printed beyond a line's garments, as spares for reprints.
inline constexpr std::int64_t kSpareLabels = 3;

/// The labels to print for a line of `garment_qty` garments.
inline std::int64_t print_quantity(std::int64_t garment_qty) { return garment_qty + kSpareLabels; }

/// A line of the open draft after an add.
struct DraftLine {
    std::string shipment_id;
    std::string origin;
    std::string barcode;
    std::string style_code;
    std::string colour;
    int colour_slot = 0;
    std::string size;
    std::int64_t quantity = 0;  // the line's garment quantity after the add
    std::int64_t print_qty = 0;  // labels to print for it
};

/// Adds `qty` pieces of a scanned barcode to the buyer's open draft for the origin, opened when
/// there is none. `shipment_id` is the draft the page holds: it is that draft while it is still
/// open; any other id (confirmed, unknown, another buyer's) is ignored, never read or revealed.
/// Refuses a barcode that is not an active production SKU of this buyer at this origin, and a
/// line total above the largest garment quantity.
DraftLine add_scanned(store::Tx& tx, const Actor& actor, const std::optional<std::string>& shipment_id,
                      std::string_view origin, std::string_view barcode, std::int64_t qty);

/// The SKU chosen on the manual entry page: style, colour slot (whose colour must still be
/// `colour`) and size.
struct ManualChoice {
    std::string_view origin;
    std::string_view style_code;
    std::string_view colour;
    long long colour_slot = 0;
    std::string_view size;
};

/// The barcode that SKU has or would get, and its display values. Creates nothing.
DraftLine preview_manual(store::Tx& tx, const Actor& actor, const ManualChoice& choice);

/// Adds `qty` pieces of that SKU to the open draft (as add_scanned), creating the SKU when it is new.
DraftLine add_manual(store::Tx& tx, const Actor& actor, const std::optional<std::string>& shipment_id,
                     const ManualChoice& choice, std::int64_t qty);

struct QuantityAnswer {
    std::string shipment_id, barcode, message;
    std::int64_t quantity = 0;
};

/// Sets a draft line's garment quantity; 0 removes the line, which is then no longer on the
/// shipment (setting it again is refused). Audited.
QuantityAnswer set_draft_quantity(store::Tx& tx, const Actor& actor, const std::string& shipment_id,
                                  std::string_view barcode, std::int64_t qty);

/// Lowers a line's expected quantity by the pieces of a removal command (any status but closed,
/// never below what was received). The origin, style and slot sent with it are recorded only.
std::string remove_from_manifest(store::Tx& tx, const Actor& actor, const ManifestRemoveCommand& cmd,
                                 std::string_view sent_origin, std::string_view sent_style,
                                 long long sent_slot);

struct Dispatch {
    std::string shipment_id, status, reference, confirmed_at, dispatched_at, message;
    std::int64_t pieces = 0, lines = 0;
};

/// Confirms the open draft with the lines it holds now: reference, `dispatched`, both times, and
/// an incoming-shipment notification for the buyer's inventory staff and the owner.
Dispatch dispatch(store::Tx& tx, const Actor& actor, const std::string& shipment_id);

struct ShipmentSummary {
    std::string id, reference, origin, status, from_location, created_at;
    std::optional<std::string> confirmed_at, dispatched_at, closed_at;
    std::int64_t expected = 0, received = 0, missing = 0, over = 0, line_count = 0;
    std::int64_t revision = 0;  // increased by every change to the shipment or its lines
};

struct ShipmentPage {
    std::vector<ShipmentSummary> rows;
    std::int64_t total = 0;
};

/// Shipments newest first (dispatch, else confirmation, else creation time). Open drafts are
/// listed unless `include_drafts` is false (the owner's view).
ShipmentPage list_shipments(store::Tx& tx, const Actor& actor,
                            bool include_drafts, std::int64_t limit, std::int64_t offset);

struct ManifestLine {
    std::string barcode, style_code, colour, size;
    int colour_slot = 0;
    std::int64_t expected = 0, received = 0, missing = 0, over = 0;
    std::int64_t print_qty = 0;  // labels to print for the expected garments
    std::string sort_key;        // the line's place in the table: lines sort by it as text
};

/// The text that orders manifest lines as the table does (style, colour slot, size, barcode), so
/// that a device placing a changed line among those it shows puts it where a full read would.
std::string line_sort_key(const std::string& style_key, std::int64_t slot, const std::string& size,
                          const std::string& barcode);

struct ShipmentDetail {
    ShipmentSummary summary;
    std::vector<ManifestLine> rows;  // by style, colour slot, size, barcode; emptied lines left out
};

ShipmentDetail shipment_detail(store::Tx& tx, const Actor& actor,
                               const std::string& shipment_id);

/// What a device draws after a change to a draft it shows: the draft's totals and the lines
/// changed since the revision it has drawn (emptied lines included, with nothing expected or
/// received, so that the device drops them).
struct DraftChanges {
    ChangeWindow window;
    std::int64_t pieces = 0, lines = 0;
    std::vector<ManifestLine> changed;  // in table order; empty unless window.complete
    std::optional<ManifestLine> line;   // the line of `barcode` as it is now
};

/// The changes of draft `shipment_id` for a device that has drawn `seen_shipment` at `seen_revision`,
/// and the line of `barcode`, the one the device itself just changed.
DraftChanges draft_changes(store::Tx& tx, const std::string& shipment_id, const std::string& barcode,
                           const std::optional<std::string>& seen_shipment,
                           const std::optional<std::int64_t>& seen_revision);

struct CatalogueRow {
    std::string barcode, style_code, colour, size, origin;
    int colour_slot = 0;
};

/// The buyer's active production SKUs at an origin, optionally filtered by barcode, style or colour.
std::vector<CatalogueRow> sku_catalogue(store::Tx& tx, const Actor& actor,
                                        std::string_view origin, std::string_view search,
                                        std::int64_t limit);

}  // namespace quenor::domain
