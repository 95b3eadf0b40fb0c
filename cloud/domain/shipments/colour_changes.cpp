/*
 * Renames or deletes one colour slot of a registered style for an actor, once the catalogue's
 * checks (require_style, require_slot, colour_rename_problem, colour_delete_problem) pass. Every
 * refusal in both functions is thrown before the first write. A rename writes the new name into
 * the slot's mapping and into every sample and production shipment line linked to that mapping. It
 * then stamps revisions so devices redraw those lines, and audits the change. A delete first sums
 * the slot's pieces still in use, lets colour_delete_problem refuse, then retires the mapping and
 * audits it as a deletion.
 */
#include "domain/shipments/colour_changes.hpp"

#include "core/clock.hpp"
#include "domain/catalogue/catalogue_messages.hpp"
#include "domain/catalogue/colour_rules.hpp"
#include "domain/catalogue/style_registry.hpp"
#include "domain/shipments/revisions.hpp"
#include "domain/shipments/shipment_status.hpp"

namespace quenor::domain {

ColourAnswer rename_colour(store::Tx& tx, const Actor& actor, const Origin& origin, std::string_view style_code,
                           long long slot_arg, std::string_view new_colour, std::string_view via) {
    const Style style = require_style(tx, actor.client_id, origin, style_code);
    const int slot = require_slot(slot_arg);
    const std::string name = require_colour_name(new_colour);
    // The check gets all of the style's active slots, not only this one, together with the target
    // slot and the new name.
    if (auto problem = colour_rename_problem(active_slots(tx, style.id), slot, name, style.style_code))
        throw colour_refusal_error(*problem);
    // Dereferenced unchecked, so this depends on colour_rename_problem refusing any slot that has
    // no active mapping.
    const SlotColourRef mapping = *active_slot(tx, style.id, slot);
    // Renaming to the current name writes nothing, stamps no revision and records no audit, yet
    // still answers kColourRenamed.
    if (mapping.colour != name) {
        rename_slot_colour(tx, mapping, name);
        // Sample lines are matched by the mapping id and get no updated_at, unlike the production
        // lines below.
        tx.exec("UPDATE sample_shipment_lines SET colour = ?1 WHERE colour_slot_id = ?2", {name, mapping.id});
        // Stamped as changed, so receiving desks showing these lines redraw them with the new name.
        tx.exec("UPDATE shipment_lines SET colour = ?1, updated_at = ?3 WHERE colour_slot_id = ?2",
                {name, mapping.id, now_iso()});
        // Devices showing a draft with lines of this slot redraw them with the new name.
        for (const auto& kind : {kShipmentRevisions, kSampleShipmentRevisions})
            stamp_lines_where(tx, kind, "colour_slot_id = ?1", {mapping.id});
        // The old name comes from the mapping read before rename_slot_colour, so the audit holds
        // both names.
        audit_colour_change(tx, mapping.id, mapping.colour, name, via, actor.user_id);
    }
    return {style.style_code, name, slot,
            render(msg::kColourRenamed, {{"slot", slot_text(slot)}, {"style", style.style_code}, {"colour", name}})};
}

std::string delete_colour(store::Tx& tx, const Actor& actor, const Origin& origin, std::string_view style_code,
                          long long slot_arg) {
    const Style style = require_style(tx, actor.client_id, origin, style_code);
    const int slot = require_slot(slot_arg);
    const auto mapping = active_slot(tx, style.id, slot);
    if (!mapping) throw refused(msg::kSlotHasNoColour, {{"slot", slot_text(slot)}, {"style", style.style_code}});

    SlotUsage usage;
    // draft_pieces counts expected pieces on building shipments. unreceived_pieces counts only
    // lines still short on dispatched or receiving shipments: expected 10, received 7 adds 3,
    // while received 12 adds 0. Closed shipments count in neither sum. Production lines are found
    // through skus by style and slot.
    const auto lines =
        tx.query_one("SELECT coalesce(sum(CASE WHEN s.status = " + kBuildingSql +
                         " THEN l.expected ELSE 0 END), 0) AS draft_pieces,"
                         "       coalesce(sum(CASE WHEN s.status IN (" +
                         kDispatchedSql + ", " + kReceivingSql +
                         ") AND l.expected > l.received"
                         "                         THEN l.expected - l.received ELSE 0 END), 0) AS unreceived_pieces"
                         " FROM shipment_lines l JOIN skus k ON k.barcode = l.barcode"
                         " JOIN shipments s ON s.id = l.shipment_id"
                         " WHERE k.style_id = ?1 AND k.slot = ?2",
                     {style.id, std::int64_t{slot}});
    usage.draft_pieces = lines->integer("draft_pieces");
    usage.unreceived_pieces = lines->integer("unreceived_pieces");
    // Only building sample drafts add their quantity to draft_pieces; sample lines are matched by
    // the mapping id rather than by style and slot.
    usage.draft_pieces += tx.query_one(
                                "SELECT coalesce(sum(l.quantity), 0) AS pieces FROM sample_shipment_lines l"
                                " JOIN sample_shipments s ON s.id = l.sample_shipment_id"
                                " WHERE s.status = " +
                                    kBuildingSql + " AND l.colour_slot_id = ?1",
                                {mapping->id})
                              ->integer("pieces");
    if (auto problem = colour_delete_problem(slot, mapping->colour, usage)) throw colour_refusal_error(*problem);

    // Reached only when colour_delete_problem found nothing in either sum to refuse.
    retire_slot(tx, style.id, *mapping);
    // std::nullopt as the new colour, with "delete" as via, marks this audit entry as a deletion.
    audit_colour_change(tx, mapping->id, mapping->colour, std::nullopt, "delete", actor.user_id);
    return render(msg::kColourDeleted, {{"slot", slot_text(slot)}, {"style", style.style_code}});
}

}  // namespace quenor::domain
