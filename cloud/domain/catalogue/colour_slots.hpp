// The colour slots of a style at an origin, as stored: listing, saving, renaming (everywhere the
// slot's colour is written) and deleting with its safety rules. Every change is audited.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/catalogue/colour_rules.hpp"
#include "domain/catalogue/style_registry.hpp"
#include "domain/identity/identity.hpp"
#include "store/db.hpp"

namespace quenor::domain {

/// The active slots of a style, by slot number.
std::vector<SlotColour> active_slots(store::Tx& tx, const std::string& style_id);

/// The active mapping of one slot; nothing when the slot is free.
std::optional<SlotColourRef> active_slot(store::Tx& tx, const std::string& style_id, int slot);

struct ColourOptions {
    std::optional<std::string> style_code;  // the registered spelling; nothing when unregistered
    std::vector<SlotColour> rows;
};

/// The used slots of the buyer's style at an origin; an unregistered style has none.
ColourOptions colour_options(store::Tx& tx, const Actor& actor, const Origin& origin,
                             std::string_view style_code);

struct ColourAnswer {
    std::string style_code;
    std::string colour;
    int colour_slot = 0;
    std::string message;
};

/// Saves a colour name into a slot: a free slot gets a new mapping (and SKUs made earlier with
/// that slot come back with the new name); the same colour again returns the stored mapping;
/// another colour in the slot, or the colour in another slot, is refused.
ColourAnswer save_colour(store::Tx& tx, const Actor& actor,
                         const Origin& origin, std::string_view style_code, std::string_view colour,
                         long long slot);

/// Gives a used slot a new name on every record linked to its mapping (SKUs, manifest lines,
/// sample lines). Barcodes and quantities never change. `via` is recorded in the audit.
ColourAnswer rename_colour(store::Tx& tx, const Actor& actor,
                           const Origin& origin, std::string_view style_code, long long slot,
                           std::string_view new_colour, std::string_view via);

/// Frees a slot unless it still has pieces on an open draft, unreceived pieces on a confirmed
/// shipment, or stock. The mapping is retired (records keep their colour text) and the slot's
/// SKUs stop being active. Returns the answer message.
std::string delete_colour(store::Tx& tx, const Actor& actor,
                          const Origin& origin, std::string_view style_code, long long slot);

}  // namespace quenor::domain
