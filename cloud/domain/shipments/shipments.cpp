/*
 * Carries out the shipment workspace's operations inside the caller's transaction, from adding
 * garments to a draft through confirming it to reading lists and details. Scanned and manual adds
 * both resolve a SKU, find or open the buyer's draft with draft_for, and upsert its line with
 * add_to_line. Every change to a line's expected pieces is followed by stamp_line and
 * count_line_change, so the line's revision and the shipment's stored totals move in the same
 * transaction. Quantity changes write a manifest_corrections row, and confirmed shipments also
 * raise notifications. Reads take totals from the shipment row through kSummarySelect and lines
 * through manifest_lines.
 */
#include "domain/shipments/shipments.hpp"

#include <algorithm>
#include <cstdio>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/text.hpp"
#include "domain/catalogue/catalogue_messages.hpp"
#include "domain/catalogue/colour_slots.hpp"
#include "domain/catalogue/ean13.hpp"
#include "domain/catalogue/sku_listing.hpp"
#include "domain/catalogue/style_registry.hpp"
#include "domain/catalogue/values.hpp"
#include "domain/shipments/shipment_messages.hpp"
#include "domain/shipments/shipment_status.hpp"
#include "domain/shipments/shipment_totals.hpp"
#include "store/conditions.hpp"

namespace quenor::domain {
namespace {

using store::nullable;
using store::Value;

// Size rank for ordering (values.hpp).
const std::string kSizeRank = size_rank_sql("k.size");

// Adds must bring at least one piece, unlike set_draft_quantity, which accepts 0 to empty a line.
std::int64_t require_added_quantity(std::int64_t qty) {
    if (qty < 1) throw refused(msg::kQtyAtLeastOne);
    if (qty > kMaxLineQuantity) throw refused(msg::kQtyTooLarge);
    return qty;
}

// Refuses text that normalize_barcode cannot turn into a barcode, and otherwise returns the
// normalized form.
std::string require_barcode(std::string_view text) {
    auto barcode = normalize_barcode(text);
    if (!barcode) throw refused(msg::kInvalidBarcode);
    return *barcode;
}

// The shipment fields the write paths need after load_shipment has checked the caller's scope.
struct ShipmentRow {
    std::string id, client_id, origin, status, reference;
};

// The shipment with that id when the buyer scope may see it; refuses anything else alike.
ShipmentRow load_shipment(store::Tx& tx, const std::optional<std::string>& client_id,
                          const std::string& id) {
    // coalesce gives drafts, which have no reference yet, an empty reference instead of null.
    auto r = tx.query_one(
        "SELECT id, client_id, origin_country, status, coalesce(reference, '') AS reference"
        " FROM shipments WHERE id = ?1",
        {id});
    // A missing shipment and another buyer's shipment get the same not_found, so a caller cannot
    // tell them apart; a null client_id skips the buyer check.
    if (!r || (client_id && r->text("client_id") != *client_id)) throw not_found(msg::kShipmentNotFound);
    return {r->text("id"), r->text("client_id"), r->text("origin_country"), r->text("status"), r->text("reference")};
}

// The sending location of a new draft: the origin's shipping facility, the buyer's own first.
Value sending_location(store::Tx& tx, const std::string& client_id, const Origin& origin) {
    // `client_id IS NULL` sorts false before true, so the buyer's own facility wins over a shared
    // one, and among equals the oldest wins.
    auto r = tx.query_one("SELECT id FROM locations WHERE type = 'shipping_facility' AND active = 1"
                          " AND origin_country = ?1 AND (client_id = ?2 OR client_id IS NULL)"
                          " ORDER BY client_id IS NULL, created_at LIMIT 1",
                          {std::string(origin.name), client_id});
    // With no matching facility the draft is opened with a null sending location rather than
    // refused.
    return r ? Value(r->text("id")) : Value(nullptr);
}

// The draft that takes the next garment: the buyer's open draft for the origin, opened when there
// is none. There is at most one per buyer and origin (a unique index), so a draft id the page
// still holds is that draft while it is open; an id that is no longer one (confirmed, unknown,
// or another buyer's after group staff switched buyer) is neither read nor answered, and the
// garment goes to the current draft, whose id the page adopts. The unique index also makes this
// safe when several devices open a draft at the same moment. The draft is locked for the rest of
// the transaction, so it cannot be confirmed while a garment goes onto it (a confirmation that
// came first leaves no open draft to find, and a new one is opened).
std::string draft_for(store::Tx& tx, const Actor& actor, const Origin& origin) {
    // The lookup takes the row lock from tx.for_update(), so this transaction holds the draft
    // until it ends.
    const std::string find = "SELECT id FROM shipments WHERE client_id = ?1 AND origin_country = ?2 AND status = " +
                             kBuildingSql + tx.for_update();
    const std::vector<Value> key{actor.client_id, std::string(origin.name)};
    // An existing open draft is used as is, and the page's shipment id plays no part in the
    // choice.
    if (auto open = tx.query_one(find, key)) return open->text("id");
    // ON CONFLICT DO NOTHING lets a concurrent insert of the same buyer and origin draft win
    // without an error here.
    tx.exec("INSERT INTO shipments(id, client_id, origin_country, status, from_location_id, created_by,"
            " created_at) VALUES (?1, ?2, ?3, " + kBuildingSql + ", ?4, ?5, ?6) ON CONFLICT DO NOTHING",
            {crypto::uuid_v4(), actor.client_id, std::string(origin.name),
             sending_location(tx, actor.client_id, origin), nullable(actor.user_id), now_iso()});
    // The same query is run again so that it returns whichever draft now exists, the one just
    // inserted or one opened at the same moment by another device.
    return tx.query_one(find, key)->text("id");
}

// The SKU fields a draft add needs; colour_slot_id may be empty and is stored as null through
// nullable.
struct Sku {
    std::string barcode, style_code, colour, size, colour_slot_id;
    int slot = 0;
};

// Adds pieces to the line of that SKU (one line per SKU) and gives the line's new quantity. The
// line's total, not only this call's pieces, stays within the largest garment quantity, so that
// the draft can always be saved and confirmed as it stands.
std::int64_t add_to_line(store::Tx& tx, const std::string& shipment_id, const Sku& sku, std::int64_t qty) {
    // A single upsert, so the check and the add cannot interleave with another add to the same
    // line. If the summed quantity would exceed ?7, the DO UPDATE's WHERE skips the update and
    // RETURNING yields no row.
    auto added = tx.query_one(
        "INSERT INTO shipment_lines(shipment_id, barcode, expected, received, colour, colour_slot_id,"
        " created_at, updated_at) VALUES (?1, ?2, ?3, 0, ?4, ?5, ?6, ?6)"
        " ON CONFLICT(shipment_id, barcode) DO UPDATE SET expected = shipment_lines.expected + excluded.expected,"
        "   colour = excluded.colour, colour_slot_id = excluded.colour_slot_id,"
        "   updated_at = excluded.updated_at"
        " WHERE shipment_lines.expected + excluded.expected <= ?7"
        " RETURNING expected, received",
        {shipment_id, sku.barcode, qty, sku.colour, nullable(sku.colour_slot_id), now_iso(),
         std::int64_t{kMaxLineQuantity}});
    // A row comes back both for a new line and for an updated one; colour and slot are refreshed
    // to the SKU's current values on each add.
    if (added) {
        const LinePieces after{added->integer("expected"), added->integer("received")};
        stamp_line(tx, kShipmentRevisions, shipment_id, "barcode", sku.barcode);
        // The line's previous expected is rebuilt by subtracting qty. For example, adding 5 to a
        // line at 10 expected and 2 received returns 15, so the change is counted from {10, 2} to
        // {15, 2}; a brand-new line of 5 goes from {0, 0} to {5, 0}.
        count_line_change(tx, shipment_id, {after.expected - qty, after.received}, after);
        return after.expected;
    }
    // The refusal needs the quantity already held. For example, a line at 999,998 plus 5 would
    // reach 1,000,003, so it is refused and 999,998 is reported.
    const std::int64_t held = tx.query_one(
                                    "SELECT expected FROM shipment_lines WHERE shipment_id = ?1"
                                    " AND barcode = ?2",
                                    {shipment_id, sku.barcode})
                                  ->integer("expected");
    // Throwing leaves the line and the totals unchanged, since the skipped update wrote nothing.
    throw refused(msg::kLineTooLarge, {{"barcode", sku.barcode}, {"qty", std::to_string(held)}});
}

// draft_for runs before add_to_line, so the draft is located, or opened and locked, before any
// line is written.
DraftLine add_sku(store::Tx& tx, const Actor& actor, const Origin& origin, const Sku& sku, std::int64_t qty) {
    const std::string draft = draft_for(tx, actor, origin);
    const std::int64_t quantity = add_to_line(tx, draft, sku, qty);
    return {draft, std::string(origin.name), sku.barcode, sku.style_code, sku.colour, sku.slot,
            sku.size, quantity, print_quantity(quantity)};
}

// The style, active slot and size a manual choice names, checked against what is stored.
struct ResolvedChoice {
    const Origin* origin;
    Style style;
    SlotColourRef slot;
    int size_index;
};

// The origin and style are checked first; then the slot's range, the entered colour, the slot's
// active mapping and the size, in that order, each refusing with its own message.
ResolvedChoice resolve_choice(store::Tx& tx, const Actor& actor, const ManualChoice& c) {
    const Origin& origin = require_origin(c.origin);
    Style style = require_style(tx, actor.client_id, origin, c.style_code);
    // Range is checked before the cast to int, so an out-of-range long long never reaches the
    // narrower type.
    if (!colour_slot_valid(c.colour_slot)) throw refused(msg::kSlotRange);
    const int slot = static_cast<int>(c.colour_slot);
    const std::string colour = colour_display(std::string(c.colour));
    if (colour.empty()) throw refused(msg::kEnterColour);
    // A slot without an active colour is refused with the slot and style named.
    auto mapping = active_slot(tx, style.id, slot);
    if (!mapping)
        throw refused(msg::kSlotHasNoColour, {{"slot", slot_text(slot)}, {"style", style.style_code}});
    // Colours are compared through colour_key, so two spellings with the same key match, but a
    // slot remapped to another colour since the page loaded is refused.
    if (colour_key(mapping->colour) != colour_key(colour))
        throw refused(msg::kSlotColourChanged, {{"slot", slot_text(slot)},
                                                {"style", style.style_code},
                                                {"colour", mapping->colour}});
    // The size is trimmed before lookup; an unrecognized size gives no index and is refused.
    const auto size = size_index(trim(std::string(c.size)));
    if (!size) throw refused(msg::kUnknownSize);
    return {&origin, std::move(style), std::move(*mapping), *size};
}

// The sent_* values default to null; only manifest removals record what the device sent.
void audit_correction(store::Tx& tx, const Actor& actor, const std::string& shipment_id,
                      const std::string& barcode, std::string_view kind, std::int64_t before,
                      std::int64_t after, std::int64_t received, Value sent_origin = nullptr,
                      Value sent_style = nullptr, Value sent_slot = nullptr) {
    tx.exec("INSERT INTO manifest_corrections(shipment_id, barcode, kind, expected_before,"
            " expected_after, received_at_time, sent_origin, sent_style, sent_slot, user_id, created_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
            {shipment_id, barcode, std::string(kind), before, after, received, std::move(sent_origin),
             std::move(sent_style), std::move(sent_slot), nullable(actor.user_id), now_iso()});
}

// Each notification gets a fresh id and is scoped to one buyer and one audience.
void notify(store::Tx& tx, const std::string& client_id, std::string_view audience,
            std::string_view kind, const std::string& title, const std::string& text,
            const std::string& shipment_id) {
    tx.exec("INSERT INTO notifications(id, client_id, audience, kind, title, message, shipment_id,"
            " created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
            {crypto::uuid_v4(), client_id, std::string(audience), std::string(kind), title, text,
             shipment_id, now_iso()});
}

// Reads totals from the stored total_* columns instead of summing lines. LEFT JOIN keeps shipments
// with no sending location, which show an empty from_location.
constexpr const char* kSummarySelect =
    "SELECT s.id AS id, coalesce(s.reference, '') AS reference, s.origin_country AS origin,"
    " s.status AS status, coalesce(loc.name, '') AS from_location,"
    " s.created_at AS created_at, s.confirmed_at AS confirmed_at, s.dispatched_at AS dispatched_at,"
    " s.closed_at AS closed_at, s.total_expected AS expected, s.total_received AS received,"
    " s.total_missing AS missing, s.total_over AS over, s.total_lines AS line_count, s.revision AS revision"
    " FROM shipments s"
    " LEFT JOIN locations loc ON loc.id = s.from_location_id";

// Times other than created_at may be null before the matching step, hence opt_text.
ShipmentSummary summary_from(const store::Row& r) {
    return {r.text("id"),
            r.text("reference"),
            r.text("origin"),
            r.text("status"),
            r.text("from_location"),
            r.text("created_at"),
            r.opt_text("confirmed_at"),
            r.opt_text("dispatched_at"),
            r.opt_text("closed_at"),
            r.integer("expected"),
            r.integer("received"),
            r.integer("missing"),
            r.integer("over"),
            r.integer("line_count"),
            r.integer("revision")};
}

// Manifest lines of a shipment in table order; `filter` narrows them (SQL over `l`, ?2 on).
std::vector<ManifestLine> manifest_lines(store::Tx& tx, const std::string& shipment_id, const std::string& filter,
                                         std::vector<Value> params) {
    // The shipment id is placed first so it binds as ?1 and the filter's own values start at ?2.
    params.insert(params.begin(), shipment_id);
    std::vector<ManifestLine> out;
    for (const auto& r : tx.query(
             "SELECT l.barcode AS barcode, st.style_code AS style_code, l.colour AS colour, k.size AS size,"
             " k.slot AS slot, l.expected AS expected, l.received AS received, st.style_key AS style_key"
             " FROM shipment_lines l JOIN skus k ON k.barcode = l.barcode"
             " JOIN styles st ON st.id = k.style_id"
             " WHERE l.shipment_id = ?1 AND " + filter +
                 " ORDER BY st.style_key, k.slot, " + kSizeRank + ", l.barcode",
             params)) {
        ManifestLine line{r.text("barcode"), r.text("style_code"), r.text("colour"), r.text("size"),
                          static_cast<int>(r.integer("slot")), r.integer("expected"), r.integer("received")};
        // missing and over are each clamped at zero, so at most one of them is nonzero. For
        // example, 10 expected and 7 received gives missing 3 and over 0.
        line.missing = line.expected > line.received ? line.expected - line.received : 0;
        line.over = line.received > line.expected ? line.received - line.expected : 0;
        // Labels follow expected pieces, not received ones.
        line.print_qty = print_quantity(line.expected);
        // Built from the same parts as the SQL ORDER BY, so the key sorts the line where the query
        // placed it.
        line.sort_key = line_sort_key(r.text("style_key"), line.colour_slot, line.size, line.barcode);
        out.push_back(std::move(line));
    }
    return out;
}

}  // namespace

// The text that orders lines as the table does (style, colour slot, size, barcode), so that a
// device placing a changed line among those it shows puts it where a full read would.
std::string line_sort_key(const std::string& style_key, std::int64_t slot, const std::string& size,
                          const std::string& barcode) {
    // An unrecognized size has no rank and becomes 0, ahead of every known size, which are shifted
    // up by one.
    const auto rank = size_index(size);
    char middle[16];
    // The \x01 separators and the zero padding make text order follow number order. For example,
    // style key "K", slot 2 and size rank 3 give "K\x01002004\x01" followed by the barcode, so
    // slot 2 ("002") sorts before slot 10 ("010").
    std::snprintf(middle, sizeof middle, "\x01%03lld%03d\x01", static_cast<long long>(slot), rank ? *rank + 1 : 0);
    return style_key + middle + barcode;
}

std::string shipment_reference(std::string_view origin_code, int year, long long sequence) {
    char tail[32];
    // The year is padded to four digits and the sequence to at least four. For example, "AB", 2025
    // and 42 give "AB-2025-0042", while 12345 stays "AB-2025-12345".
    std::snprintf(tail, sizeof tail, "-%04d-%04lld", year, sequence);
    return std::string(origin_code) + tail;
}

// Input is validated before any database read, in the order origin, barcode, quantity.
DraftLine add_scanned(store::Tx& tx, const Actor& actor, const std::optional<std::string>& shipment_id,
                      std::string_view origin_name, std::string_view barcode_text, std::int64_t qty) {
    const Origin& origin = require_origin(origin_name);
    const std::string barcode = require_barcode(barcode_text);
    require_added_quantity(qty);
    auto r = tx.query_one(
        "SELECT k.client_id, k.kind, st.origin_country, k.active, st.style_code, k.colour, k.size,"
        " coalesce(k.colour_slot_id, '') AS colour_slot_id, k.slot"
        " FROM skus k JOIN styles st ON st.id = k.style_id WHERE k.barcode = ?1",
        {barcode});
    // Another buyer's garment, a sample, or another origin's SKU is refused alike.
    if (!r || r->text("client_id") != actor.client_id || r->text("kind") != "production" ||
        r->text("origin_country") != origin.name)
        throw refused(msg::kNotOriginSku, {{"barcode", barcode}, {"origin", std::string(origin.name)}});
    // An empty colour_slot_id from the coalesce goes back to null when the line is written.
    const Sku sku{barcode,         r->text("style_code"),     r->text("colour"),
                  r->text("size"), r->text("colour_slot_id"), static_cast<int>(r->integer("slot"))};
    // Inactivity is checked only after ownership, so the slot and style are named only for the
    // buyer's own SKUs.
    if (r->integer("active") != 1)
        throw refused(msg::kSkuSlotDeleted,
                      {{"barcode", barcode}, {"slot", slot_text(sku.slot)}, {"style", sku.style_code}});
    return add_sku(tx, actor, origin, sku, qty);
}

// production_barcode gives the barcode the SKU has or would get without creating it. The preview
// has no shipment and a quantity of 0, and print_qty is left at its default of 0.
DraftLine preview_manual(store::Tx& tx, const Actor& actor, const ManualChoice& choice) {
    const ResolvedChoice c = resolve_choice(tx, actor, choice);
    const std::string barcode =
        production_barcode(tx, c.style, *c.origin, c.slot.slot, c.size_index);
    return {"", std::string(c.origin->name), barcode, c.style.style_code, c.slot.colour,
            c.slot.slot, std::string(size_name(c.size_index)), 0};
}

// Differs from preview_manual in checking the quantity and creating the SKU when needed.
DraftLine add_manual(store::Tx& tx, const Actor& actor, const std::optional<std::string>& shipment_id,
                     const ManualChoice& choice, std::int64_t qty) {
    const ResolvedChoice c = resolve_choice(tx, actor, choice);
    require_added_quantity(qty);
    // The SKU is ensured before the draft is located, so a new SKU is created even when the line
    // add is then refused, though both roll back if the transaction does.
    const std::string barcode = ensure_production_sku(tx, c.style, *c.origin, c.slot, c.size_index);
    const Sku sku{barcode, c.style.style_code, c.slot.colour, std::string(size_name(c.size_index)),
                  c.slot.id, c.slot.slot};
    return add_sku(tx, actor, *c.origin, sku, qty);
}

// The quantity is set outright rather than added; 0 is allowed and leaves the line in place but
// empty.
QuantityAnswer set_draft_quantity(store::Tx& tx, const Actor& actor, const std::string& shipment_id,
                                  std::string_view barcode_text, std::int64_t qty) {
    const ShipmentRow s = load_shipment(tx, actor.client_id, shipment_id);
    // Only a building draft can be set this way; for other statuses the refusal points to the
    // correction path and names the reference.
    if (!is_building(s.status)) throw refused(msg::kConfirmedUseFix, {{"reference", s.reference}});
    const std::string barcode = require_barcode(barcode_text);
    if (qty < 0) throw refused(msg::kQtyNotBelowZero);
    if (qty > kMaxLineQuantity) throw refused(msg::kQtyTooLarge);
    auto line = tx.query_one("SELECT expected, received FROM shipment_lines WHERE shipment_id = ?1"
                             " AND barcode = ?2",
                             {s.id, barcode});
    // A removed line (nothing expected, nothing received) is no longer on the shipment: a device
    // still showing it can neither remove it again nor bring it back with a quantity.
    if (!line || (line->integer("expected") == 0 && line->integer("received") == 0))
        throw refused(msg::kBarcodeNotOnShipment, {{"barcode", barcode}});
    // Received pieces stay as they are; only expected changes, and the line row stays even at 0.
    tx.exec("UPDATE shipment_lines SET expected = ?1, updated_at = ?2 WHERE shipment_id = ?3 AND barcode = ?4",
            {qty, now_iso(), s.id, barcode});
    stamp_line(tx, kShipmentRevisions, s.id, "barcode", barcode);
    // Counted from the values read before the update. For example, setting 8 on a line at {12, 0}
    // counts a change from {12, 0} to {8, 0}.
    count_line_change(tx, s.id, {line->integer("expected"), line->integer("received")},
                      {qty, line->integer("received")});
    // The audit kind depends on qty: 0 is recorded as a removal, any other value as a set.
    audit_correction(tx, actor, s.id, barcode, qty == 0 ? "draft_line_removed" : "draft_set_qty",
                     line->integer("expected"), qty, line->integer("received"));
    return {s.id, barcode,
            render(msg::kDraftQtySet, {{"barcode", barcode}, {"qty", std::to_string(qty)}}), qty};
}

// Works on drafts and confirmed shipments alike; only closed ones are refused.
std::string remove_from_manifest(store::Tx& tx, const Actor& actor, const ManifestRemoveCommand& cmd,
                                 std::string_view sent_origin, std::string_view sent_style,
                                 long long sent_slot) {
    const ShipmentRow s = load_shipment(tx, actor.client_id, cmd.shipment_id);
    if (s.status == status_text(ShipmentStatus::Closed)) throw refused(msg::kClosedCannotReduce);
    auto line = tx.query_one("SELECT expected, received FROM shipment_lines WHERE shipment_id = ?1"
                             " AND barcode = ?2",
                             {s.id, cmd.barcode});
    if (!line) throw refused(msg::kBarcodeNotOnShipment, {{"barcode", cmd.barcode}});
    const std::int64_t expected = line->integer("expected"), received = line->integer("received");
    // Only pieces not yet received can be removed. For example, 10 expected and 7 received leaves
    // 3, so a command for 4 is refused; 7 expected and 10 received leaves 0.
    const std::int64_t unreceived = expected > received ? expected - received : 0;
    if (cmd.pieces > unreceived)
        throw refused(msg::kRemovalTooMany,
                      {{"pieces", std::to_string(unreceived)},
                       {"barcode", cmd.barcode},
                       {"shipment", s.reference.empty() ? std::string("this draft") : s.reference}});
    // Decrements rather than sets, using the pieces checked against the values read above.
    tx.exec("UPDATE shipment_lines SET expected = expected - ?1, updated_at = ?2 WHERE shipment_id = ?3"
            " AND barcode = ?4",
            {cmd.pieces, now_iso(), s.id, cmd.barcode});
    stamp_line(tx, kShipmentRevisions, s.id, "barcode", cmd.barcode);
    // The totals change is computed from the same pre-update values as the check.
    count_line_change(tx, s.id, {expected, received}, {expected - cmd.pieces, received});
    audit_correction(tx, actor, s.id, cmd.barcode, "manifest_remove", expected, expected - cmd.pieces,
                     received, std::string(sent_origin), std::string(sent_style),
                     static_cast<std::int64_t>(sent_slot));
    // The same message is returned to the caller and, for confirmed shipments, used as the
    // notification text.
    const std::string message = render(
        msg::kManifestCorrected, {{"pieces", std::to_string(cmd.pieces)}, {"barcode", cmd.barcode}});
    // Draft changes raise no notification; a change to a confirmed shipment notifies the buyer's
    // inventory staff.
    if (!is_building(s.status))
        notify(tx, s.client_id, "inventory", "manifest_corrected",
               render(msg::kCorrectionTitle, {{"reference", s.reference}}), message, s.id);
    return message;
}

Dispatch dispatch(store::Tx& tx, const Actor& actor, const std::string& shipment_id) {
    const ShipmentRow s = load_shipment(tx, actor.client_id, shipment_id);
    // A shipment that is no longer building is refused, naming its existing reference.
    if (!is_building(s.status)) throw refused(msg::kAlreadyConfirmed, {{"reference", s.reference}});
    // Pieces and lines come from the stored totals that count_line_change keeps current.
    const auto totals = tx.query_one("SELECT total_expected, total_lines FROM shipments WHERE id = ?1", {s.id});
    Dispatch d;
    d.pieces = totals->integer("total_expected");
    d.lines = totals->integer("total_lines");
    // A draft whose lines are all empty cannot be confirmed.
    if (d.pieces <= 0) throw refused(msg::kNoPiecesToConfirm);

    const Origin& origin = *find_origin(s.origin);
    const std::string now = now_iso();
    // The year is the first four characters of the ISO time, so confirmation time decides the
    // reference year.
    const int year = std::stoi(now.substr(0, 4));
    const std::string counter =
        "shipment_reference:" + std::string(origin.code) + ":" + std::to_string(year);
    d.shipment_id = s.id;
    d.status = status_text(ShipmentStatus::Dispatched);
    // The counter key joins the origin code and the year, so each origin and year has its own
    // sequence.
    d.reference = shipment_reference(origin.code, year, tx.next_counter(counter));
    d.confirmed_at = d.dispatched_at = now;
    // The `status = building` condition means only a shipment still building is changed;
    // confirmed_at and dispatched_at get the same time.
    tx.exec("UPDATE shipments SET status = " + kDispatchedSql + ", reference = ?1, confirmed_at = ?2,"
            " dispatched_at = ?2, confirmed_by = ?3 WHERE id = ?4 AND status = " + kBuildingSql,
            {d.reference, now, nullable(actor.user_id), s.id});
    stamp_document(tx, kShipmentRevisions, s.id);
    // Called after the status update, within the same transaction.
    approve_shipment_skus(tx, s.id);

    const std::string pieces = std::to_string(d.pieces), lines = std::to_string(d.lines);
    const std::string title = render(msg::kIncomingTitle, {{"reference", d.reference}});
    const std::string text =
        render(msg::kIncomingText, {{"origin", s.origin}, {"pieces", pieces}, {"lines", lines}});
    // The same title and text go to the inventory audience and the owner audience.
    for (const char* audience : {"inventory", "owner"})
        notify(tx, s.client_id, audience, "shipment_dispatched", title, text, s.id);
    d.message = render(msg::kShipmentConfirmed,
                       {{"reference", d.reference}, {"pieces", pieces}, {"lines", lines}});
    return d;
}

ShipmentPage list_shipments(store::Tx& tx, const Actor& actor,
                            bool include_drafts, std::int64_t limit, std::int64_t offset) {
    // Per case, so that each walks its index in the list order and stops at the page.
    store::Conditions c;
    // With no buyer on the actor, no client condition is added and every buyer's shipments are
    // listed.
    if (const auto client_id = actor.buyer()) c.add("s.client_id = " + c.bind(*client_id));
    if (!include_drafts) c.add("s.status <> " + kBuildingSql);
    ShipmentPage page;
    // The total counts every row matching the same conditions, independent of limit and offset.
    page.total = tx.query_one("SELECT count(*) AS n FROM shipments s" + c.where(), c.params())->integer("n");
    // s.id breaks ties between equal times, so pages do not overlap or skip rows. Negative limit
    // and offset are clamped to 0.
    const std::string page_sql = std::string(kSummarySelect) + c.where() +
                                 " ORDER BY coalesce(s.dispatched_at, s.confirmed_at, s.created_at) DESC, s.id DESC"
                                 " LIMIT " + std::to_string(std::max<std::int64_t>(limit, 0)) + " OFFSET " +
                                 std::to_string(std::max<std::int64_t>(offset, 0));
    for (const auto& r : tx.query(page_sql, c.params())) page.rows.push_back(summary_from(r));
    return page;
}

ShipmentDetail shipment_detail(store::Tx& tx, const Actor& actor,
                               const std::string& shipment_id) {
    // An actor without a buyer reads any shipment; a buyer reads only their own.
    const std::optional<std::string> client_id = actor.buyer();
    const ShipmentRow s = load_shipment(tx, client_id, shipment_id);
    ShipmentDetail d;
    // load_shipment has already confirmed the row exists and is in scope.
    d.summary = summary_from(*tx.query_one(std::string(kSummarySelect) + " WHERE s.id = ?1", {s.id}));
    // Lines with nothing expected and nothing received are left out here, unlike in draft_changes.
    d.rows = manifest_lines(tx, s.id, "(l.expected > 0 OR l.received > 0)", {});
    return d;
}

// Reads with no buyer check of its own; it works on the shipment id it is given.
DraftChanges draft_changes(store::Tx& tx, const std::string& shipment_id, const std::string& barcode,
                           const std::optional<std::string>& seen_shipment,
                           const std::optional<std::int64_t>& seen_revision) {
    DraftChanges c;
    // change_window decides whether changes since the device's seen revision can be listed.
    c.window = change_window(tx, kShipmentRevisions, shipment_id, seen_shipment, seen_revision);
    const auto sums = tx.query_one("SELECT total_expected AS pieces, total_lines AS lines FROM shipments WHERE id = ?1",
                                   {shipment_id});
    c.pieces = sums->integer("pieces");
    c.lines = sums->integer("lines");
    // With no filter on quantities, emptied lines come back as zeros, so a device can drop them;
    // when the window is incomplete, changed stays empty.
    if (c.window.complete) c.changed = manifest_lines(tx, shipment_id, "l.revision > ?2", {c.window.from});
    // A shipment has at most one line per barcode (the upsert's conflict key), so at most one line
    // is found; with none, line stays empty.
    for (auto& l : manifest_lines(tx, shipment_id, "l.barcode = ?2", {barcode})) c.line = std::move(l);
    return c;
}

std::vector<CatalogueRow> sku_catalogue(store::Tx& tx, const Actor& actor,
                                        std::string_view origin_name, std::string_view search,
                                        std::int64_t limit) {
    const std::string& client_id = actor.client_id;
    const Origin& origin = require_origin(origin_name);
    // The search text goes through colour_display before it is turned into a contains pattern.
    const std::string pattern = store::contains_pattern(colour_display(std::string(search)));
    std::vector<CatalogueRow> out;
    for (const auto& r : tx.query(
             std::string("SELECT k.barcode, st.style_code, k.colour, k.size, k.slot"
                         " FROM skus k JOIN styles st ON st.id = k.style_id"
                         " WHERE k.client_id = ?1 AND st.origin_country = ?2 AND k.kind = 'production'"
                         "   AND k.active = 1 AND (?3 = '%%' OR k.barcode LIKE ?3 ESCAPE '\\'"
                         "   OR st.style_code LIKE ?3 ESCAPE '\\' OR k.colour LIKE ?3 ESCAPE '\\')"
                         " ORDER BY st.style_key, k.slot, ") +
                 kSizeRank + ", k.barcode LIMIT ?4",
             {client_id, std::string(origin.name), pattern, limit}))
        out.push_back({r.text("barcode"), r.text("style_code"), r.text("colour"), r.text("size"),
                       std::string(origin.name), static_cast<int>(r.integer("slot"))});
    return out;
}

}  // namespace quenor::domain
