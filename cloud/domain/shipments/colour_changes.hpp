// A colour slot renamed or deleted: the catalogue's slot and every shipment line that holds it.
// Here rather than in the catalogue because the lines, their statuses and the drafts' revisions
// are the shipments'.
#pragma once

#include <string>
#include <string_view>

#include "domain/catalogue/colour_slots.hpp"
#include "domain/identity/identity.hpp"
#include "domain/identity/origins.hpp"
#include "store/db.hpp"

namespace quenor::domain {

/// Gives a used slot a new name on every record linked to its mapping (SKUs, stock items,
/// manifest lines, sample lines); devices showing a draft with such lines redraw them. Barcodes
/// and quantities never change. `via` is recorded in the audit.
ColourAnswer rename_colour(store::Tx& tx, const Actor& actor, const Origin& origin, std::string_view style_code,
                           long long slot, std::string_view new_colour, std::string_view via);

/// Frees a slot unless it still has pieces on an open draft, unreceived pieces on a confirmed
/// shipment, or stock. The mapping is retired (records keep their colour text) and the slot's
/// SKUs stop being active. Returns the answer message.
std::string delete_colour(store::Tx& tx, const Actor& actor, const Origin& origin, std::string_view style_code,
                          long long slot);

}  // namespace quenor::domain
