// The colour slots of a style at an origin, as stored: listing and saving, and the catalogue's
// part of renaming and deleting (the whole of those is in domain/shipments/colour_changes.hpp).
// Every change is audited.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api_error.hpp"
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

/// The pieces of renaming and deleting a slot that are the catalogue's; the whole rename and
/// delete, which reach the shipments' lines too, are in domain/shipments/colour_changes.hpp.
ApiError colour_refusal_error(const ColourRefusal& refusal);
/// The slot number 1-96; refuses any other.
int require_slot(long long slot);
/// The colour name as kept; refuses a name the colour rules refuse.
std::string require_colour_name(std::string_view typed);
/// Records a change of a slot's colour (`new_colour` nothing: deleted); `via` names the command.
void audit_colour_change(store::Tx& tx, const std::string& mapping_id, const std::string& old_colour,
                         const std::optional<std::string>& new_colour, std::string_view via,
                         const std::string& user_id);
/// Writes the slot's new name on the slot, its SKUs (and their search words) and their stock items.
void rename_slot_colour(store::Tx& tx, const SlotColourRef& mapping, const std::string& name);
/// Retires the slot's mapping (records keep their colour text); its SKUs stop being active.
void retire_slot(store::Tx& tx, const std::string& style_id, const SlotColourRef& mapping);

}  // namespace quenor::domain
