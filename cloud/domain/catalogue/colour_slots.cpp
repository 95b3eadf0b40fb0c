#include "domain/catalogue/colour_slots.hpp"

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "domain/shipments/revisions.hpp"
#include "domain/shipments/shipment_messages.hpp"
#include "domain/shipments/shipment_status.hpp"
#include "domain/catalogue/values.hpp"

namespace quenor::domain {
namespace {

ApiError refusal_error(const ColourRefusal& r) {
    return ApiError(ErrorKind::Refused, std::string(r.code), r.message);
}

int require_slot(long long slot) {
    if (!colour_slot_valid(slot)) throw refused(msg::kSlotRange);
    return static_cast<int>(slot);
}

std::string require_colour_name(std::string_view typed) {
    std::string name = colour_display(std::string(typed));
    if (auto problem = colour_name_problem(name)) throw refusal_error(*problem);
    return name;
}

void audit_change(store::Tx& tx, const std::string& mapping_id, const std::string& old_colour,
                  const std::optional<std::string>& new_colour, std::string_view via,
                  const std::string& user_id) {
    tx.exec("INSERT INTO colour_changes(colour_slot_id, old_colour, new_colour, via, user_id, created_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
            {mapping_id, old_colour, store::opt(new_colour), std::string(via),
             store::nullable(user_id), now_iso()});
}

}  // namespace

std::vector<SlotColour> active_slots(store::Tx& tx, const std::string& style_id) {
    std::vector<SlotColour> out;
    for (const auto& r : tx.query("SELECT slot, colour FROM colour_slots WHERE style_id = ?1 AND active = 1"
                                  " ORDER BY slot",
                                  {style_id}))
        out.push_back({static_cast<int>(r.integer(0)), r.text(1)});
    return out;
}

std::optional<SlotColourRef> active_slot(store::Tx& tx, const std::string& style_id, int slot) {
    auto r = tx.query_one("SELECT id, slot, colour FROM colour_slots WHERE style_id = ?1 AND slot = ?2"
                          " AND active = 1",
                          {style_id, std::int64_t{slot}});
    if (!r) return std::nullopt;
    return SlotColourRef{r->text(0), static_cast<int>(r->integer(1)), r->text(2)};
}

ColourOptions colour_options(store::Tx& tx, const Actor& actor, const Origin& origin,
                             std::string_view style_code) {
    const std::string& client_id = actor.client_id;
    auto style = find_style(tx, client_id, origin, style_code);
    if (!style) return {};
    return {style->style_code, active_slots(tx, style->id)};
}

ColourAnswer save_colour(store::Tx& tx, const Actor& actor,
                         const Origin& origin, std::string_view style_code, std::string_view colour,
                         long long slot_arg) {
    const std::string& client_id = actor.client_id;
    const std::string& user_id = actor.user_id;
    const Style style = require_style(tx, client_id, origin, style_code);
    const int slot = require_slot(slot_arg);
    const std::string name = require_colour_name(colour);
    const auto decision = decide_colour_save(active_slots(tx, style.id), slot, name, style.style_code);
    switch (decision.kind) {
    case ColourSaveDecision::Kind::Refuse:
        throw refusal_error(decision.refusal);
    case ColourSaveDecision::Kind::Existing:
        return {style.style_code, decision.existing_colour, slot,
                render(msg::kColourChosenAgain, {{"colour", decision.existing_colour},
                                                 {"slot", slot_text(slot)},
                                                 {"style", style.style_code}})};
    case ColourSaveDecision::Kind::Create:
        break;
    }
    const std::string id = crypto::uuid_v4();
    tx.exec("INSERT INTO colour_slots(id, style_id, slot, colour, colour_key, active, created_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6)",
            {id, style.id, std::int64_t{slot}, name, colour_key(name), now_iso()});
    audit_change(tx, id, "", name, "save", user_id);
    // Barcodes made with this slot before it was freed come back under the new colour.
    tx.exec("UPDATE skus SET colour_slot_id = ?1, colour = ?2, active = 1"
            " WHERE style_id = ?3 AND slot = ?4 AND kind = 'production'",
            {id, name, style.id, std::int64_t{slot}});
    return {style.style_code, name, slot,
            render(msg::kColourSaved, {{"colour", name}, {"slot", slot_text(slot)},
                                       {"style", style.style_code}})};
}

ColourAnswer rename_colour(store::Tx& tx, const Actor& actor,
                           const Origin& origin, std::string_view style_code, long long slot_arg,
                           std::string_view new_colour, std::string_view via) {
    const std::string& client_id = actor.client_id;
    const std::string& user_id = actor.user_id;
    const Style style = require_style(tx, client_id, origin, style_code);
    const int slot = require_slot(slot_arg);
    const std::string name = require_colour_name(new_colour);
    if (auto problem = colour_rename_problem(active_slots(tx, style.id), slot, name, style.style_code))
        throw refusal_error(*problem);
    const SlotColourRef mapping = *active_slot(tx, style.id, slot);
    if (mapping.colour != name) {
        tx.exec("UPDATE colour_slots SET colour = ?1, colour_key = ?2 WHERE id = ?3",
                {name, colour_key(name), mapping.id});
        for (const char* table : {"skus", "sample_shipment_lines"})
            tx.exec(std::string("UPDATE ") + table + " SET colour = ?1 WHERE colour_slot_id = ?2",
                    {name, mapping.id});
        // Stamped as changed, so receiving desks showing these lines redraw them with the new name.
        tx.exec("UPDATE shipment_lines SET colour = ?1, updated_at = ?3 WHERE colour_slot_id = ?2",
                {name, mapping.id, now_iso()});
        // Devices showing a draft with lines of this slot redraw them with the new name.
        for (const auto& kind : {kShipmentRevisions, kSampleShipmentRevisions})
            stamp_lines_where(tx, kind, "colour_slot_id = ?1", {mapping.id});
        audit_change(tx, mapping.id, mapping.colour, name, via, user_id);
    }
    return {style.style_code, name, slot,
            render(msg::kColourRenamed, {{"slot", slot_text(slot)}, {"style", style.style_code},
                                         {"colour", name}})};
}

std::string delete_colour(store::Tx& tx, const Actor& actor,
                          const Origin& origin, std::string_view style_code, long long slot_arg) {
    const std::string& client_id = actor.client_id;
    const std::string& user_id = actor.user_id;
    const Style style = require_style(tx, client_id, origin, style_code);
    const int slot = require_slot(slot_arg);
    const auto mapping = active_slot(tx, style.id, slot);
    if (!mapping)
        throw refused(msg::kSlotHasNoColour, {{"slot", slot_text(slot)}, {"style", style.style_code}});

    SlotUsage usage;
    const auto lines = tx.query_one(
        "SELECT coalesce(sum(CASE WHEN s.status = " + kBuildingSql + " THEN l.expected ELSE 0 END), 0),"
        "       coalesce(sum(CASE WHEN s.status IN (" + kDispatchedSql + ", " + kReceivingSql + ") AND l.expected > l.received"
        "                         THEN l.expected - l.received ELSE 0 END), 0)"
        " FROM shipment_lines l JOIN skus k ON k.barcode = l.barcode"
        " JOIN shipments s ON s.id = l.shipment_id"
        " WHERE k.style_id = ?1 AND k.slot = ?2",
        {style.id, std::int64_t{slot}});
    usage.draft_pieces = lines->integer(0);
    usage.unreceived_pieces = lines->integer(1);
    usage.draft_pieces += tx.query_one(
        "SELECT coalesce(sum(l.quantity), 0) FROM sample_shipment_lines l"
        " JOIN sample_shipments s ON s.id = l.sample_shipment_id"
        " WHERE s.status = " + kBuildingSql + " AND l.colour_slot_id = ?1",
        {mapping->id})->integer(0);
    if (auto problem = colour_delete_problem(slot, mapping->colour, usage))
        throw refusal_error(*problem);

    tx.exec("UPDATE colour_slots SET active = 0, retired_at = ?1 WHERE id = ?2", {now_iso(), mapping->id});
    tx.exec("UPDATE skus SET active = 0 WHERE style_id = ?1 AND slot = ?2 AND kind = 'production'",
            {style.id, std::int64_t{slot}});
    audit_change(tx, mapping->id, mapping->colour, std::nullopt, "delete", user_id);
    return render(msg::kColourDeleted, {{"slot", slot_text(slot)}, {"style", style.style_code}});
}

}  // namespace quenor::domain
