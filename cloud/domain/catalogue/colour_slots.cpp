/*
 * Stores a style's colour slots in the colour_slots table, with every change written to
 * colour_changes. save_colour first requires a registered style, then a slot in range, then an
 * acceptable name, in that order. It then asks decide_colour_save about the active slots read in
 * the same transaction, and only on Create does it insert, audit and bring back earlier production
 * SKUs. rename_slot_colour and retire_slot only write; the callers must check the rules and write
 * the audit row. Every function works inside the caller's transaction `tx`.
 */
#include "domain/catalogue/colour_slots.hpp"

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "domain/catalogue/catalogue_messages.hpp"
#include "domain/catalogue/sku_listing.hpp"
#include "domain/catalogue/values.hpp"

namespace quenor::domain {
// Keeps the catalogue code (QN3xx) of the refusal as the error code, with kind Refused.
ApiError colour_refusal_error(const ColourRefusal& r) {
    return ApiError(ErrorKind::Refused, std::string(r.code), r.message);
}

int require_slot(long long slot) {
    // Checked on the long long before the cast, so 97 and values beyond int are both refused.
    if (!colour_slot_valid(slot)) throw refused(msg::kSlotRange);
    return static_cast<int>(slot);
}

std::string require_colour_name(std::string_view typed) {
    // The name is checked in the same display form in which it is stored.
    std::string name = colour_display(std::string(typed));
    if (auto problem = colour_name_problem(name)) throw colour_refusal_error(*problem);
    return name;
}

void audit_colour_change(store::Tx& tx, const std::string& mapping_id, const std::string& old_colour,
                         const std::optional<std::string>& new_colour, std::string_view via,
                         const std::string& user_id) {
    // A new slot is recorded with old_colour "" and a delete with new_colour empty (store::opt).
    // The row refers to the mapping id, not to the slot number.
    tx.exec("INSERT INTO colour_changes(colour_slot_id, old_colour, new_colour, via, user_id, created_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
            {mapping_id, old_colour, store::opt(new_colour), std::string(via),
             store::nullable(user_id), now_iso()});
}

std::vector<SlotColour> active_slots(store::Tx& tx, const std::string& style_id) {
    std::vector<SlotColour> out;
    // Only active rows, in slot order. Retired mappings of the same slot are left out.
    for (const auto& r : tx.query("SELECT slot, colour FROM colour_slots WHERE style_id = ?1 AND active = 1"
                                  " ORDER BY slot",
                                  {style_id}))
        out.push_back({static_cast<int>(r.integer("slot")), r.text("colour")});
    return out;
}

// Also returns the mapping id, which rename_slot_colour and retire_slot write by.
std::optional<SlotColourRef> active_slot(store::Tx& tx, const std::string& style_id, int slot) {
    auto r = tx.query_one("SELECT id, slot, colour FROM colour_slots WHERE style_id = ?1 AND slot = ?2"
                          " AND active = 1",
                          {style_id, std::int64_t{slot}});
    if (!r) return std::nullopt;
    return SlotColourRef{r->text("id"), static_cast<int>(r->integer("slot")), r->text("colour")};
}

// Uses find_style, not require_style, so an unregistered style gives empty options instead of a
// refusal.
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
        case ColourSaveDecision::Kind::Refuse: throw colour_refusal_error(decision.refusal);
        // Nothing is written or audited when the same colour is saved again.
        case ColourSaveDecision::Kind::Existing:
            return {
                style.style_code, decision.existing_colour, slot,
                render(msg::kColourChosenAgain,
                       {{"colour", decision.existing_colour}, {"slot", slot_text(slot)}, {"style", style.style_code}})};
        case ColourSaveDecision::Kind::Create: break;
    }
    // Each save of a free slot makes a new mapping id. A slot freed and saved again keeps its
    // retired row beside the new one.
    const std::string id = crypto::uuid_v4();
    tx.exec("INSERT INTO colour_slots(id, style_id, slot, colour, colour_key, active, created_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6)",
            {id, style.id, std::int64_t{slot}, name, colour_key(name), now_iso()});
    audit_colour_change(tx, id, "", name, "save", user_id);
    // Barcodes made with this slot before it was freed come back under the new colour.
    tx.exec("UPDATE skus SET colour_slot_id = ?1, colour = ?2, active = 1"
            " WHERE style_id = ?3 AND slot = ?4 AND kind = 'production'",
            {id, name, style.id, std::int64_t{slot}});
    return {style.style_code, name, slot,
            render(msg::kColourSaved, {{"colour", name}, {"slot", slot_text(slot)},
                                       {"style", style.style_code}})};
}

// Applies no rules and writes no audit row, so colour_rename_problem and audit_colour_change must
// go with it. The stock update finds its barcodes through skus.colour_slot_id, which the SKU
// update does not change.
void rename_slot_colour(store::Tx& tx, const SlotColourRef& mapping, const std::string& name) {
    tx.exec("UPDATE colour_slots SET colour = ?1, colour_key = ?2 WHERE id = ?3", {name, colour_key(name), mapping.id});
    tx.exec("UPDATE skus SET colour = ?1 WHERE colour_slot_id = ?2", {name, mapping.id});
    // The stock pages list and find these SKUs by their new colour.
    tx.exec("UPDATE stock_items SET colour = ?1 WHERE barcode IN (SELECT barcode FROM skus WHERE colour_slot_id = ?2)",
            {name, mapping.id});
    // Only production SKUs have their search words rebuilt from the new colour.
    for (const auto& k :
         tx.query("SELECT barcode FROM skus WHERE colour_slot_id = ?1 AND kind = 'production'", {mapping.id}))
        index_sku_words(tx, k.text("barcode"));
}

// The SKUs are found by style and slot, not by mapping id, and they keep their colour text until
// save_colour rewrites it.
void retire_slot(store::Tx& tx, const std::string& style_id, const SlotColourRef& mapping) {
    tx.exec("UPDATE colour_slots SET active = 0, retired_at = ?1 WHERE id = ?2", {now_iso(), mapping.id});
    tx.exec("UPDATE skus SET active = 0 WHERE style_id = ?1 AND slot = ?2 AND kind = 'production'",
            {style_id, std::int64_t{mapping.slot}});
}

}  // namespace quenor::domain
