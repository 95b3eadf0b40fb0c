// The style registry: the styles of each buyer and origin, registered one by one or imported
// from CSV; reading it for the shipment workspace (the style a call names, the registry search of
// the manual entry page); and the production SKUs of a style (made when an exact colour and size
// is first added).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "domain/identity/admin_changes.hpp"
#include "domain/identity/identity.hpp"
#include "domain/identity/origins.hpp"
#include "store/db.hpp"

namespace quenor::domain {

/// A registered style row.
struct Style {
    std::string id;
    std::string client_id;
    std::string origin_country;
    std::string style_code;   // as registered
    std::string style_key;
    std::string style_name;
    std::string department;
    std::optional<std::int64_t> year;
    std::string po_number;
    std::int64_t ean_serial = 0;
};

/// The buyer's style at that origin whose key matches `typed_code` (any spelling); nothing when
/// the code is empty or not registered.
std::optional<Style> find_style(store::Tx& tx, const std::string& client_id, const Origin& origin,
                                std::string_view typed_code);

/// As find_style, but refuses an empty code and an unregistered style.
Style require_style(store::Tx& tx, const std::string& client_id, const Origin& origin,
                    std::string_view typed_code);

/// One row of the registry search.
struct StyleHit {
    std::string style_code, style_name, department;
    std::optional<std::int64_t> year;
    std::string po_number;
    std::int64_t active_sku_count = 0;
};

struct StyleSearch {
    std::vector<StyleHit> rows;
    std::int64_t total = 0;  // all matching styles, of which at most `limit` are in rows
};

/// Searches the buyer's registry for an origin by style code and PO number (both in any spelling),
/// name and department. Best matches first: exact code, code prefix, code substring, PO number,
/// the rest; then by code. An empty text lists the origin's styles.
StyleSearch search_styles(store::Tx& tx, const Actor& actor, const Origin& origin,
                          std::string_view text, std::int64_t limit);

/// An active colour slot mapping.
struct SlotColourRef {
    std::string id;  // colour_slots.id
    int slot = 0;
    std::string colour;
};

/// The barcode the production SKU of that style, slot and size has, or would get.
std::string production_barcode(store::Tx& tx, const Style& style, const Origin& origin, int slot,
                               int size_index);

/// The production SKU of a style, colour slot and size: its barcode, made (or made active again,
/// with the slot's current colour) when needed. The slot must hold an active colour.
std::string ensure_production_sku(store::Tx& tx, const Style& style, const Origin& origin,
                                  const SlotColourRef& slot, int size_index);

/// For seeding and tests: the production SKUs of every active colour slot of a registered style
/// in the given sizes (each size index 0..9). Returns their barcodes.
std::vector<std::string> ensure_style_skus(store::Tx& tx, const std::string& client_id,
                                           std::string_view origin, std::string_view style_code,
                                           const std::vector<int>& size_indexes);

// ---- registering styles -------------------------------------------------------------------

struct StyleInput {
    std::string origin_country;  // canonical: "Sri Lanka" / "Bangladesh"
    std::string style_code;      // as it should be shown
    std::string style_name;
    std::string department;
    std::optional<int> year;
    std::string po_number;
    std::optional<long long> unit_price_cents;
    std::optional<long long> unit_cost_cents;
};

struct UpsertResult {
    std::string style_id;
    bool created = false;
};

// Registers the style for the buyer and origin, or updates the registered one with the same
// normalised code (the registered spelling stays). New styles get the next EAN serial.
UpsertResult upsert_style(store::Tx& tx, const std::string& client_id, const StyleInput& s, const std::string& source);

// Rows of a CSV text (RFC 4180: quotes, doubled quotes, CRLF), each with its first line number.
struct CsvRow {
    int line;
    std::vector<std::string> cells;
};
std::vector<CsvRow> parse_csv(const std::string& text);

// A refused row of a style CSV: its first line number and why, as a catalogue sentence.
struct RowProblem {
    int line = 0;
    std::string reason;
};

// The rows of a style CSV as the import reads them: origin, style code, name, department, year,
// PO number, unit price, unit cost (a header row is recognised and skipped). A row is either a
// style or a problem; the text alone decides, the registry is not read.
struct CheckedStyle {
    int line = 0;
    StyleInput style;
};
struct StyleCsv {
    std::vector<CheckedStyle> styles;
    std::vector<RowProblem> problems;
};
StyleCsv check_styles_csv(const std::string& csv_text);

struct ImportError : std::runtime_error {
    explicit ImportError(std::vector<RowProblem> problems)
        : std::runtime_error("the file has " + std::to_string(problems.size()) + " bad row(s)"),
          problems(std::move(problems)) {}
    std::vector<RowProblem> problems;
};

struct ImportSummary {
    int added = 0;
    int updated = 0;
};

// What importing a CSV would do to the buyer's registry, with nothing written: the new styles,
// the registered ones whose price or cost would change (a blank cell clears it), how many others
// would be rewritten with their prices as they are, and the refused rows with their reasons.
struct PriceChange {
    int line = 0;
    std::string origin_country, style_code, style_name;
    std::optional<long long> price_before, price_after, cost_before, cost_after;
};
struct StylePreview {
    std::vector<CheckedStyle> added;
    std::vector<PriceChange> changed;
    int same_prices = 0;
    std::vector<RowProblem> refused;
};
StylePreview preview_style_import(store::Tx& tx, const std::string& client_id, const std::string& csv_text);

// Imports a CSV (check_styles_csv) into the buyer's registry: new styles are registered, known
// ones updated. Every row is checked first; when any is bad nothing is imported and ImportError
// lists them all with their line numbers; a file without styles is refused. The import is audited.
ImportSummary import_styles_csv(store::Tx& tx, const std::string& client_id, const std::string& csv_text,
                                const ChangedBy& by = {});

}  // namespace quenor::domain
