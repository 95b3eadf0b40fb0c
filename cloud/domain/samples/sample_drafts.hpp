// Building sample shipments: registering a development style, the sample EAN-13 of a style,
// colour slot, stage and size, adding and scanning samples into the shared open sample draft of
// a buyer and origin, setting line quantities, and confirmation.
//
// Samples are never stock: nothing here touches stock, and their codes are told apart from
// production codes by digit 2 (see ean13.hpp), so a sample can never be scanned into a
// production draft or received as a garment, and a production code never enters a sample draft.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/shipments/shipments.hpp"
#include "store/db.hpp"

namespace quenor::domain {

/// The most pieces one sample line may hold.
inline constexpr std::int64_t kMaxSampleLineQuantity = 999;

struct RegisteredStyle {
    std::string style_code;  // the registered spelling
    std::string department;
    bool new_style = false;
    std::string message;
};

/// Registers a development style for the buyer and origin unless one with the same normalised
/// code exists; an existing style is returned unchanged. A blank name is stored as "TBC".
RegisteredStyle register_sample_style(store::Tx& tx, const Actor& actor, std::string_view origin,
                                      std::string_view style_code, const std::optional<std::string>& style_name);

/// What a sample add names: a registered style, an active colour slot, a stage and a size.
struct SampleChoice {
    std::string_view origin;
    std::string_view style_code;
    long long colour_slot = 0;
    std::string_view stage;  // development | fit | pre_production
    std::string_view size;
};

/// A sample SKU with its display values, and (after an add or scan) the draft line it is on.
struct SampleLineAnswer {
    std::string sample_shipment_id;  // empty for a preview
    std::string origin;
    std::string barcode;             // also the line key (sample_sku)
    std::string style_code;
    std::string colour;
    int colour_slot = 0;
    std::string stage, sample_label, size;
    std::int64_t quantity = 0;       // the line's new total after an add or scan
    std::string message;
};

/// The sample EAN-13 that choice has, or would get. Creates nothing.
SampleLineAnswer preview_sample(store::Tx& tx, const Actor& actor, const SampleChoice& choice);

/// Adds `qty` pieces of the chosen sample to the buyer's open sample draft for the origin (opened
/// when there is none), creating the sample SKU when it is new. The draft id a device sends is
/// not needed: there is one open sample draft per buyer and origin, so a stale or foreign id
/// adds to that one.
SampleLineAnswer add_sample(store::Tx& tx, const Actor& actor, const SampleChoice& choice, std::int64_t qty);

/// Adds `qty` pieces of an existing sample EAN-13 of this buyer and origin (as add_sample).
SampleLineAnswer scan_sample(store::Tx& tx, const Actor& actor, std::string_view origin, std::string_view code,
                             std::int64_t qty);

/// Sets a line's quantity on an open sample draft; 0 empties the line. Audited.
SampleLineAnswer set_sample_quantity(store::Tx& tx, const Actor& actor, const std::string& draft_id,
                                     std::string_view sample_sku, std::int64_t qty);

struct SampleConfirmation {
    std::string sample_shipment_id, reference, status, confirmed_at, dispatched_at, message;
    std::int64_t pieces = 0, lines = 0;
};

/// Confirms the open sample draft with the lines it holds now: reference, `dispatched`, both
/// times, and a notification for the buyer and the owner. A repeated `client_request_id` answers
/// the confirmation it already made.
SampleConfirmation confirm_samples(store::Tx& tx, const Actor& actor, const std::string& draft_id,
                                   const std::optional<std::string>& client_request_id);

}  // namespace quenor::domain
