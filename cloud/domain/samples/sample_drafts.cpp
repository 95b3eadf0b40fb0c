/*
 * Turns a buyer's sample choices, or scanned sample codes, into lines on the single open sample
 * draft of that buyer and origin, then confirms the draft as dispatched. resolve_choice (or the
 * barcode lookup in scan_sample) yields a SampleSku. add_sku then stores or relinks the SKU, finds
 * or opens the draft and adds to the line, all inside the caller's transaction, so a refusal at
 * any step undoes every earlier write. set_sample_quantity overwrites one line and logs the before
 * and after quantities. confirm_samples gives the draft a per-origin, per-year reference, moves it
 * to dispatched and notifies the buyer and owner audiences.
 */
#include "domain/samples/sample_drafts.hpp"

#include <algorithm>
#include <cctype>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/text.hpp"
#include "domain/catalogue/catalogue_messages.hpp"
#include "domain/catalogue/colour_slots.hpp"
#include "domain/catalogue/ean13.hpp"
#include "domain/catalogue/style_registry.hpp"
#include "domain/catalogue/values.hpp"
#include "domain/samples/sample_messages.hpp"
#include "domain/shipments/sample_shipments.hpp"
#include "domain/shipments/shipment_messages.hpp"
#include "domain/shipments/shipment_status.hpp"

namespace quenor::domain {
namespace {

using store::nullable;
using store::Value;

// The stages in code order: a stage's position is added to the origin's first sample digit.
constexpr const char* kStages[] = {"development", "fit", "pre_production"};

// Trims and lower-cases the text, so " Fit " gives 1. The index goes into the barcode and is used
// to index kStages, so it must stay in 0..2; the loop bound 3 matches the array's length. Any
// other text is refused.
int require_stage(std::string_view typed) {
    std::string stage = trim(std::string(typed));
    std::transform(stage.begin(), stage.end(), stage.begin(), [](unsigned char c) { return std::tolower(c); });
    for (int i = 0; i < 3; ++i)
        if (stage == kStages[i]) return i;
    throw refused(msg::kSampleStageUnknown);
}

// Returns the size's index from size_index on the trimmed text. Callers put it in the barcode and
// store it plus one as size_rank.
int require_size(std::string_view typed) {
    const auto size = size_index(trim(std::string(typed)));
    if (!size) throw refused(msg::kUnknownSize);
    return *size;
}

// The line limit as text, filled into the "most" placeholder of the too-large refusal.
std::string too_many_pieces_text() { return std::to_string(kMaxSampleLineQuantity); }

// A sample SKU as it is (or will be) stored, with the colour mapping it is made under.
struct SampleSku {
    // barcode is the composed sample EAN-13 and is also the draft line's key. style_key is copied
    // onto both the SKU row and the line row.
    std::string barcode, client_id, style_id, style_code, style_key;
    // The slot's current active colour mapping; its id, slot number and colour are written to the
    // SKU and to the line.
    SlotColourRef slot;
    // Index into kStages (0..2); it is stored by name and added to the origin's first sample digit
    // in the barcode.
    int stage = 0;
    int size = 0;
};

// The first digit is the origin's first sample digit plus the stage index, so the development, fit
// and pre_production samples of one style, slot and size get distinct codes. For example, fit
// (index 1) uses that digit plus one. The style serial is narrowed to 32 bits.
std::string sample_barcode(const Origin& origin, std::int64_t style_serial, int slot, int stage, int size) {
    return compose_garment_ean({static_cast<char>(origin.sample_digit_first + stage),
                                static_cast<std::uint32_t>(style_serial), slot, size});
}

// The checks run in this order: origin, then the style registered for this buyer and origin, then
// slot range, then an active colour on the slot, then stage, then size; the first failure refuses.
// The origin out-parameter points at the registry entry so callers can reuse it after the return.
SampleSku resolve_choice(store::Tx& tx, const Actor& actor, const SampleChoice& c, const Origin*& origin) {
    origin = &require_origin(c.origin);
    const Style style = require_style(tx, actor.client_id, *origin, c.style_code);
    if (!colour_slot_valid(c.colour_slot)) throw refused(msg::kSlotRange);
    const int slot = static_cast<int>(c.colour_slot);
    auto mapping = active_slot(tx, style.id, slot);
    if (!mapping) throw refused(msg::kSlotHasNoColour, {{"slot", slot_text(slot)}, {"style", style.style_code}});
    const int stage = require_stage(c.stage);
    const int size = require_size(c.size);
    return {sample_barcode(*origin, style.ean_serial, slot, stage, size), style.client_id, style.id,
            style.style_code, style.style_key, std::move(*mapping), stage, size};
}

// Stores the sample SKU, or links an existing one to the slot's current colour mapping.
void ensure_sample_sku(store::Tx& tx, const SampleSku& k) {
    // A new barcode inserts an active sample SKU. On a barcode conflict, the row is reactivated
    // and relinked to the current mapping only when it is a sample of the same style; otherwise
    // the WHERE leaves it untouched and no row changes.
    const int changed = tx.exec(
        "INSERT INTO skus(barcode, client_id, style_id, colour_slot_id, slot, colour, size, kind, sample_stage,"
        " active, created_at, style_key, size_rank) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'sample', ?8, 1, ?9, ?10, ?11)"
        " ON CONFLICT(barcode) DO UPDATE SET active = 1, colour_slot_id = excluded.colour_slot_id,"
        "   colour = excluded.colour"
        " WHERE skus.style_id = excluded.style_id AND skus.kind = 'sample'",
        {k.barcode, k.client_id, k.style_id, k.slot.id, std::int64_t{k.slot.slot}, k.slot.colour,
         std::string(size_name(k.size)), std::string(kStages[k.stage]), now_iso(), k.style_key,
         std::int64_t{k.size + 1}});
    // Zero changed rows means the composed code is held by a production SKU or another style's
    // sample; that is raised as an internal error, which aborts the whole add.
    if (changed != 1)
        throw ApiError(ErrorKind::Internal, std::string(msg::kInternal.code), std::string(msg::kInternal.text),
                       "sample barcode " + k.barcode + " belongs to another SKU");
}

struct SampleShipmentRow {
    std::string id, client_id, origin, status, reference;
};

// The sample shipment with that id when it is this buyer's; anything else is "not found" alike.
SampleShipmentRow load_sample_shipment(store::Tx& tx, const std::string& client_id, const std::string& id) {
    // coalesce gives an empty reference for a draft that has none yet; the already-confirmed
    // refusal shows it as is.
    auto r = tx.query_one("SELECT id, client_id, origin_country, status, coalesce(reference, '') AS reference"
                          " FROM sample_shipments WHERE id = ?1",
                          {id});
    // Another buyer's shipment gets the same refusal as a missing one, so the reply reveals
    // nothing about other buyers' ids.
    if (!r || r->text("client_id") != client_id) throw not_found(msg::kSampleShipmentNotFound);
    return {r->text("id"), r->text("client_id"), r->text("origin_country"), r->text("status"), r->text("reference")};
}

// The sample draft that takes the next sample: the buyer's open sample draft for the origin,
// opened when there is none. There is at most one (the unique index on open sample drafts keeps
// it so when devices open one at once), so the id a device sends is never needed: a stale id (the
// draft was confirmed meanwhile) or another buyer's id simply adds to the caller's own draft.
std::string sample_draft_for(store::Tx& tx, const Actor& actor, const Origin& origin) {
    // Matches only building drafts, so a confirmed draft of the same buyer and origin is never
    // reused.
    const std::string find =
        "SELECT id FROM sample_shipments WHERE client_id = ?1 AND origin_country = ?2 AND status = " + kBuildingSql;
    const std::vector<Value> key{actor.client_id, std::string(origin.name)};
    if (auto open = tx.query_one(find, key)) return open->text("id");
    // If a concurrent transaction opened the draft first, the unique index makes this insert a
    // silent no-op, and the select below then returns that draft's id instead.
    tx.exec("INSERT INTO sample_shipments(id, client_id, origin_country, status, created_by, created_at)"
            " VALUES (?1, ?2, ?3, " + kBuildingSql + ", ?4, ?5) ON CONFLICT DO NOTHING",
            {crypto::uuid_v4(), actor.client_id, std::string(origin.name), nullable(actor.user_id), now_iso()});
    // Dereferences without a check, relying on a building row existing after the insert, whether
    // it came from here or from the concurrent opener.
    return tx.query_one(find, key)->text("id");
}

// Adds pieces to the draft's line of that sample (the line key is its barcode) and gives the
// line's new total; a total above the line limit is refused (the transaction rolls back).
std::int64_t add_to_sample_line(store::Tx& tx, const std::string& draft_id, const SampleSku& k, std::int64_t qty) {
    // The upsert adds to an existing line's quantity and moves the line onto the SKU's current
    // colour mapping. RETURNING gives the summed total: 998 on the line plus 5 added returns 1003,
    // which is refused next.
    const std::int64_t total =
        tx.query_one(
              "INSERT INTO sample_shipment_lines(sample_shipment_id, sample_sku, barcode, style_code, style_key,"
              " colour, colour_slot, colour_slot_id, sample_stage, size, quantity, created_at, updated_at)"
              " VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11)"
              " ON CONFLICT(sample_shipment_id, sample_sku) DO UPDATE SET"
              "   quantity = sample_shipment_lines.quantity + excluded.quantity, colour = excluded.colour,"
              "   colour_slot = excluded.colour_slot, colour_slot_id = excluded.colour_slot_id,"
              "   updated_at = excluded.updated_at"
              " RETURNING quantity",
              {draft_id, k.barcode, k.style_code, k.style_key, k.slot.colour, std::int64_t{k.slot.slot}, k.slot.id,
               std::string(kStages[k.stage]), std::string(size_name(k.size)), qty, now_iso()})
            ->integer("quantity");
    // The refusal depends on the caller's transaction rolling back the upsert that already raised
    // the quantity.
    if (total > kMaxSampleLineQuantity) throw refused(msg::kSampleQtyTooLarge, {{"most", too_many_pieces_text()}});
    // Records a revision for this line in kSampleShipmentRevisions, keyed by sample_sku.
    stamp_line(tx, kSampleShipmentRevisions, draft_id, "sample_sku", k.barcode);
    return total;
}

// Bounds only the amount added in one call; the line's resulting total is checked after the
// upsert.
std::int64_t require_added_quantity(std::int64_t qty) {
    if (qty < 1) throw refused(msg::kSampleQtyAtLeastOne);
    if (qty > kMaxSampleLineQuantity) throw refused(msg::kSampleQtyTooLarge, {{"most", too_many_pieces_text()}});
    return qty;
}

// Builds the display values from the SKU alone and leaves the shipment id, quantity and message
// empty; a preview returns it unchanged.
SampleLineAnswer answer_for(const SampleSku& k, const Origin& origin) {
    SampleLineAnswer a;
    a.origin = std::string(origin.name);
    a.barcode = k.barcode;
    a.style_code = k.style_code;
    a.colour = k.slot.colour;
    a.colour_slot = k.slot.slot;
    a.stage = kStages[k.stage];
    a.sample_label = sample_stage_label(a.stage);
    a.size = size_name(k.size);
    return a;
}

// The SKU is stored first, then the draft is found or opened, then the line is added. The message
// shows the line's new total, not the amount just added.
SampleLineAnswer add_sku(store::Tx& tx, const Actor& actor, const Origin& origin, const SampleSku& k,
                         std::int64_t qty) {
    ensure_sample_sku(tx, k);
    SampleLineAnswer a = answer_for(k, origin);
    a.sample_shipment_id = sample_draft_for(tx, actor, origin);
    a.quantity = add_to_sample_line(tx, a.sample_shipment_id, k, qty);
    a.message = render(msg::kSampleAdded, {{"barcode", k.barcode}, {"qty", std::to_string(a.quantity)}});
    return a;
}

// Writes two rows per confirmation, one for the "buyer" audience and one for "owner", with the
// same title and text.
void notify_samples(store::Tx& tx, const SampleShipmentRow& s, const std::string& title, const std::string& text) {
    for (const char* audience : {"buyer", "owner"})
        tx.exec("INSERT INTO notifications(id, client_id, audience, kind, title, message, sample_shipment_id,"
                " created_at) VALUES (?1, ?2, ?3, 'sample_shipment_confirmed', ?4, ?5, ?6, ?7)",
                {crypto::uuid_v4(), s.client_id, std::string(audience), title, text, s.id, now_iso()});
}

}  // namespace

// An existing style with the same normalised code is returned with new_style false, and the typed
// name is ignored. A new style is stored with the code trimmed and upper-cased and a blank name as
// "TBC". It is then re-read, so the returned code and department are the stored ones.
RegisteredStyle register_sample_style(store::Tx& tx, const Actor& actor, std::string_view origin_name,
                                      std::string_view typed_code, const std::optional<std::string>& style_name) {
    const Origin& origin = require_origin(origin_name);
    if (normalize_style(std::string(typed_code)).empty()) throw refused(msg::kSampleStyleRequired);
    if (auto existing = find_style(tx, actor.client_id, origin, typed_code))
        return {existing->style_code, existing->department, false,
                render(msg::kSampleStyleKnown, {{"style", existing->style_code}, {"origin", std::string(origin.name)}})};
    StyleInput input;
    input.origin_country = std::string(origin.name);
    input.style_code = trim(std::string(typed_code));
    std::transform(input.style_code.begin(), input.style_code.end(), input.style_code.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    input.style_name = trim(style_name.value_or(""));
    if (input.style_name.empty()) input.style_name = "TBC";
    upsert_style(tx, actor.client_id, input, "sample_register");
    const Style style = require_style(tx, actor.client_id, origin, typed_code);
    return {style.style_code, style.department, true,
            render(msg::kSampleStyleRegistered, {{"style", style.style_code}, {"origin", std::string(origin.name)}})};
}

// Runs the same resolution as add_sample but writes nothing; quantity, draft state and barcode
// conflicts are not checked.
SampleLineAnswer preview_sample(store::Tx& tx, const Actor& actor, const SampleChoice& choice) {
    const Origin* origin = nullptr;
    const SampleSku k = resolve_choice(tx, actor, choice, origin);
    return answer_for(k, *origin);
}

// The choice is resolved before the quantity is checked, so an invalid choice is refused first
// even when the quantity is also bad.
SampleLineAnswer add_sample(store::Tx& tx, const Actor& actor, const SampleChoice& choice, std::int64_t qty) {
    const Origin* origin = nullptr;
    const SampleSku k = resolve_choice(tx, actor, choice, origin);
    require_added_quantity(qty);
    return add_sku(tx, actor, *origin, k, qty);
}

SampleLineAnswer scan_sample(store::Tx& tx, const Actor& actor, std::string_view origin_name, std::string_view code,
                             std::int64_t qty) {
    // Checks the origin, the barcode form and the quantity before any lookup.
    const Origin& origin = require_origin(origin_name);
    const auto barcode = normalize_barcode(code);
    if (!barcode) throw refused(msg::kInvalidSampleBarcode);
    require_added_quantity(qty);
    auto r = tx.query_one(
        "SELECT k.client_id, k.kind, st.origin_country, k.style_id, st.style_code, st.style_key, k.slot, k.size,"
        " coalesce(k.sample_stage, '') AS sample_stage"
        " FROM skus k JOIN styles st ON st.id = k.style_id WHERE k.barcode = ?1",
        {*barcode});
    // A production garment, another buyer's sample or another origin's sample is refused alike.
    if (!r || r->text("client_id") != actor.client_id || r->text("kind") != "sample" ||
        r->text("origin_country") != origin.name)
        throw refused(msg::kNotSampleEan, {{"code", *barcode}, {"origin", std::string(origin.name)}});
    // The slot stored on the SKU must still have an active mapping. The line takes that mapping's
    // current colour, which can differ from the colour stored when the SKU was made.
    const int slot = static_cast<int>(r->integer("slot"));
    auto mapping = active_slot(tx, r->text("style_id"), slot);
    if (!mapping)
        throw refused(msg::kSkuSlotDeleted, {{"barcode", *barcode}, {"slot", slot_text(slot)}, {"style", r->text("style_code")}});
    // Stage and size are re-validated from their stored text; a missing stage becomes '' through
    // coalesce, and require_stage refuses it.
    const SampleSku k{*barcode,         r->text("client_id"), r->text("style_id"), r->text("style_code"),
                      r->text("style_key"), std::move(*mapping), require_stage(r->text("sample_stage")),
                      require_size(r->text("size"))};
    return add_sku(tx, actor, origin, k, qty);
}

SampleLineAnswer set_sample_quantity(store::Tx& tx, const Actor& actor, const std::string& draft_id,
                                     std::string_view sample_sku, std::int64_t qty) {
    // Ownership and open status are checked before the quantity range, so a foreign or confirmed
    // draft is refused whatever the quantity.
    const SampleShipmentRow s = load_sample_shipment(tx, actor.client_id, draft_id);
    if (!is_building(s.status)) throw refused(msg::kSampleAlreadyConfirmed, {{"reference", s.reference}});
    if (qty < 0) throw refused(msg::kSampleQtyNotBelowZero);
    if (qty > kMaxSampleLineQuantity) throw refused(msg::kSampleQtyTooLarge, {{"most", too_many_pieces_text()}});
    // Only trimmed: the key must equal the stored sample_sku exactly.
    const std::string sku = trim(std::string(sample_sku));
    auto line = tx.query_one(
        "SELECT quantity, coalesce(barcode, '') AS barcode, style_code, colour,"
        " coalesce(colour_slot, 0) AS colour_slot, sample_stage, size"
        " FROM sample_shipment_lines WHERE sample_shipment_id = ?1 AND sample_sku = ?2",
        {s.id, sku});
    if (!line) throw refused(msg::kSampleNotOnDraft, {{"sku", sku}});
    // One timestamp is shared by the line update and its audit row.
    const std::string now = now_iso();
    tx.exec("UPDATE sample_shipment_lines SET quantity = ?1, updated_at = ?2"
            " WHERE sample_shipment_id = ?3 AND sample_sku = ?4",
            {qty, now, s.id, sku});
    stamp_line(tx, kSampleShipmentRevisions, s.id, "sample_sku", sku);
    // The audit row is written even when the new quantity equals the old one.
    tx.exec("INSERT INTO sample_quantity_changes(id, sample_shipment_id, sample_sku, quantity_before,"
            " quantity_after, user_id, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
            {crypto::uuid_v4(), s.id, sku, line->integer("quantity"), qty, nullable(actor.user_id), now});
    // Built from the stored line rather than the SKU; coalesce gives an empty barcode and slot 0
    // for lines that lack them.
    SampleLineAnswer a;
    a.sample_shipment_id = s.id;
    a.origin = s.origin;
    a.barcode = line->text("barcode");
    a.style_code = line->text("style_code");
    a.colour = line->text("colour");
    a.colour_slot = static_cast<int>(line->integer("colour_slot"));
    a.stage = line->text("sample_stage");
    a.sample_label = sample_stage_label(a.stage);
    a.size = line->text("size");
    a.quantity = qty;
    a.message = render(msg::kSampleQtySet, {{"sku", sku}, {"qty", std::to_string(qty)}});
    return a;
}

SampleConfirmation confirm_samples(store::Tx& tx, const Actor& actor, const std::string& draft_id,
                                   const std::optional<std::string>& client_request_id) {
    const std::string request = trim(client_request_id.value_or(""));
    // A request id already stored on this buyer's shipment replays that confirmation without
    // looking at draft_id. The status is reported as dispatched, and pieces and lines stay 0.
    if (!request.empty()) {
        auto done = tx.query_one("SELECT id, reference, confirmed_at, dispatched_at FROM sample_shipments"
                                 " WHERE client_id = ?1 AND client_request_id = ?2",
                                 {actor.client_id, request});
        if (done) {
            SampleConfirmation c;
            c.sample_shipment_id = done->text("id");
            c.reference = done->text("reference");
            c.status = status_text(ShipmentStatus::Dispatched);
            c.confirmed_at = done->text("confirmed_at");
            c.dispatched_at = done->text("dispatched_at");
            c.message = render(msg::kSampleAlreadyConfirmed, {{"reference", c.reference}});
            return c;
        }
    }
    const SampleShipmentRow s = load_sample_shipment(tx, actor.client_id, draft_id);
    if (!is_building(s.status)) throw refused(msg::kSampleAlreadyConfirmed, {{"reference", s.reference}});
    // pieces sums every line, lines counts only positive ones, and uncoloured counts positive
    // lines with no slot, so emptied lines never block confirmation.
    const auto totals = tx.query_one(
        "SELECT coalesce(sum(quantity), 0) AS pieces, count(CASE WHEN quantity > 0 THEN 1 END) AS lines,"
        " count(CASE WHEN quantity > 0 AND colour_slot IS NULL THEN 1 END) AS uncoloured"
        " FROM sample_shipment_lines WHERE sample_shipment_id = ?1",
        {s.id});
    SampleConfirmation c;
    c.pieces = totals->integer("pieces");
    c.lines = totals->integer("lines");
    if (c.pieces <= 0) throw refused(msg::kSampleNoPieces);
    if (totals->integer("uncoloured") > 0) throw refused(msg::kSampleLineNeedsColour);

    // Dereferenced without a check; origin_country was written from a registry origin's name when
    // the draft was opened.
    const Origin& origin = *find_origin(s.origin);
    const std::string now = now_iso();
    // The year comes from the first four characters of the ISO time, so the reference counter
    // restarts for each origin and calendar year.
    const int year = std::stoi(now.substr(0, 4));
    const std::string counter = "sample_reference:" + std::string(origin.code) + ":" + std::to_string(year);
    c.sample_shipment_id = s.id;
    c.status = status_text(ShipmentStatus::Dispatched);
    c.reference = "SMP-" + shipment_reference(origin.code, year, tx.next_counter(counter));
    c.confirmed_at = c.dispatched_at = now;
    // The status condition repeats the building check inside the update. Storing client_request_id
    // is what lets a repeated request find this shipment.
    tx.exec("UPDATE sample_shipments SET status = " + kDispatchedSql + ", reference = ?1, confirmed_at = ?2,"
            " dispatched_at = ?2, confirmed_by = ?3, client_request_id = ?4 WHERE id = ?5 AND status = " + kBuildingSql,
            {c.reference, now, nullable(actor.user_id), nullable(request), s.id});
    stamp_document(tx, kSampleShipmentRevisions, s.id);

    const std::string pieces = std::to_string(c.pieces), lines = std::to_string(c.lines);
    // Sends both notifications inside the same transaction, so a rollback of the confirmation
    // discards them as well.
    notify_samples(tx, s, render(msg::kSampleConfirmedTitle, {{"reference", c.reference}}),
                   render(msg::kSampleConfirmedText, {{"origin", s.origin}, {"pieces", pieces}, {"lines", lines}}));
    c.message = render(msg::kSampleConfirmed, {{"reference", c.reference}, {"pieces", pieces}, {"lines", lines}});
    return c;
}

}  // namespace quenor::domain
