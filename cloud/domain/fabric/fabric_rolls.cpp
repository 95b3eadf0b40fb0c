/*
 * Reads and changes fabric rolls inside the caller's store transaction. Every read joins a roll
 * with its lot and location through one select, which roll_of turns into a FabricRoll; a roll read
 * by its barcode also gets its lot's roll counts. Each action reads the roll, checks its status
 * with action_refusal, updates the row, moves the roll in the fabric_counts counters when its
 * status, assignment or remaining changes, refreshes its search words when an indexed field
 * changes, writes one movement, and reads the roll again so the caller gets the stored state. The
 * dashboard and the unsearched ledger total read those counters, so every change to a roll's
 * status, assignment or remaining has to pass through count_roll to keep them equal to the rolls.
 */
#include "domain/fabric/fabric_rolls.hpp"

#include <algorithm>
#include <cmath>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/text.hpp"
#include "domain/catalogue/values.hpp"
#include "domain/fabric/roll_status.hpp"
#include "domain/identity/portal.hpp"
#include "store/conditions.hpp"

namespace quenor::domain {

using store::Value;

namespace {

// Rolls with their lot and their location's name. The lot's roll counts are read for one roll at
// a time (lot_counts): counted per row of a ledger page they cost a scan of the lot for every
// row the engine sorts.
const char* kRollSelect =
    "SELECT r.id AS id, r.lot_id AS lot_id, r.barcode AS barcode, t.fabric_code AS fabric_code,"
    " t.fabric_name AS fabric_name, r.roll_no AS roll_no, t.origin_country AS origin_country, t.colour AS colour,"
    " t.composition AS composition, t.gsm AS gsm, t.width_value AS width_value, t.width_unit AS width_unit,"
    " t.supplier AS supplier, t.mill AS mill, t.batch_lot AS batch_lot, t.notes AS notes, t.unit AS unit,"
    " r.initial_micro AS initial_micro, r.remaining_micro AS remaining_micro, r.used_micro AS used_micro,"
    " r.status AS status, r.assigned_style AS assigned_style, coalesce(loc.name, '') AS location,"
    " r.location_id AS location_id, r.rack AS rack, r.bin AS bin, t.created_at AS received_at,"
    " r.updated_at AS updated_at "
    "FROM fabric_rolls r JOIN fabric_lots t ON t.id = r.lot_id LEFT JOIN locations loc ON loc.id = r.location_id";

// Fills the lot's total rolls and the rolls not used up from one aggregate query. An aggregate
// always yields one row, so the result is used without a check, and coalesce turns the sum into 0
// when the lot has no rolls.
void add_lot_counts(store::Tx& tx, FabricRoll& roll, const std::string& lot_id) {
    auto c = tx.query_one(
        "SELECT count(*) AS total, coalesce(sum(CASE WHEN status <> 'used_up' THEN 1 ELSE 0 END), 0) AS rolls_left "
        "FROM fabric_rolls WHERE lot_id = ?1",
        {lot_id});
    roll.lot_rolls_total = c->integer("total");
    roll.lot_rolls_left = c->integer("rolls_left");
}

// Keeps a null column as nothing instead of reading it as a number.
std::optional<double> opt_real(const store::Row& row, const char* column) {
    if (row.is_null(column)) return std::nullopt;
    return row.real(column);
}

// Maps one row of kRollSelect, or of the ledger's variant of it, by column alias. lot_rolls_left
// and lot_rolls_total stay empty here; only add_lot_counts fills them.
FabricRoll roll_of(const store::Row& r) {
    FabricRoll f;
    f.id = r.text("id");
    f.barcode = r.text("barcode");
    f.fabric_code = r.text("fabric_code");
    f.fabric_name = r.text("fabric_name");
    f.roll_no = r.integer("roll_no");
    f.origin_country = r.text("origin_country");
    f.colour = r.opt_text("colour");
    f.composition = r.opt_text("composition");
    f.gsm = opt_real(r, "gsm");
    f.width_value = opt_real(r, "width_value");
    f.width_unit = r.text("width_unit");
    f.supplier = r.opt_text("supplier");
    f.mill = r.opt_text("mill");
    f.batch_lot = r.opt_text("batch_lot");
    f.notes = r.opt_text("notes");
    f.unit = r.text("unit");
    f.initial = r.integer("initial_micro");
    f.remaining = r.integer("remaining_micro");
    f.used = r.integer("used_micro");
    f.status = r.text("status");
    f.assigned_style = r.opt_text("assigned_style");
    f.location = r.text("location");
    f.location_id = r.text("location_id");
    f.rack = r.opt_text("rack");
    f.bin = r.opt_text("bin");
    f.received_at = r.text("received_at");
    f.updated_at = r.text("updated_at");
    return f;
}

// Blank text counts as none.
std::optional<std::string> given(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    // Trims before the emptiness test, so "  " gives nothing and " A1 " gives "A1".
    std::string t = trim(*v);
    return t.empty() ? std::nullopt : std::optional<std::string>(t);
}

// Trims the barcode, then requires exactly 13 ASCII digits. Twelve digits or any letter is refused
// before the store is queried.
std::string checked_barcode(const std::string& barcode) {
    const std::string b = trim(barcode);
    if (b.size() != 13 || !std::all_of(b.begin(), b.end(), [](unsigned char c) { return std::isdigit(c); }))
        throw refused(msg::kFabricBarcodeDigits);
    return b;
}

// Throws the refusal that action_refusal gives for the roll's current status, carrying its code
// and a sentence with the roll's barcode, action and status. Returns normally when the status
// allows the action.
void check_allowed(RollAction action, const FabricRoll& roll) {
    if (const Message* m = action_refusal(action, roll.status))
        throw ApiError(ErrorKind::Refused, std::string(m->code), refusal_text(*m, action, roll.status, roll.barcode));
}

// Moves the roll in the dashboard's counters from how it was to its new status, assignment and
// remaining quantity.
void recount_roll(store::Tx& tx, const FabricRoll& before, const std::string& status, bool assigned,
                  std::int64_t remaining) {
    // Takes the roll off its old counter row, with its old remaining, before adding it to the row
    // of its new state; the unit never changes. Example: an unassigned metre roll going from
    // part_used at 40 m to part_used at 28 m adds -1 roll and -40,000,000 to (part_used, 0, m),
    // then +1 roll and +28,000,000 to the same row.
    count_roll(tx, before.status, before.assigned_style.has_value(), before.unit, before.remaining, -1);
    count_roll(tx, status, assigned, before.unit, remaining, 1);
}

// The assignment does not change here, so the roll's current assignment is passed for both sides
// of the recount.
void save_quantities(store::Tx& tx, const FabricRoll& roll, std::int64_t remaining, std::int64_t used,
                     const std::string& status) {
    tx.exec("UPDATE fabric_rolls SET remaining_micro = ?2, used_micro = ?3, status = ?4, updated_at = ?5 WHERE id = ?1",
            {roll.id, remaining, used, status, now_iso()});
    recount_roll(tx, roll, status, roll.assigned_style.has_value(), remaining);
}

// `text` in lower case and each of its words to its end ("cotton twill", "twill").
std::vector<std::string> word_tails(const std::string& text) {
    // Each tail starts after a space: "Cotton Twill" gives "cotton twill", then "twill". Empty
    // text gives no words.
    const std::string t = lower_ascii(text);
    std::vector<std::string> out;
    for (std::size_t at = 0; at < t.size();) {
        out.push_back(t.substr(at));
        const std::size_t space = t.find(' ', at);
        if (space == std::string::npos) break;
        at = space + 1;
    }
    return out;
}

// Deletes every word of this kind and ref first, so words from an old name, barcode, rack or bin
// do not linger. Empty words are skipped, and an insert that conflicts is dropped rather than
// failing the transaction.
void write_words(store::Tx& tx, const char* kind, const std::string& ref, const std::vector<std::string>& words) {
    tx.exec("DELETE FROM search_words WHERE kind = ?1 AND ref = ?2", {std::string(kind), ref});
    for (const auto& w : words)
        if (!w.empty())
            tx.exec("INSERT INTO search_words(kind, word, ref) VALUES (?1, ?2, ?3) ON CONFLICT DO NOTHING",
                    {std::string(kind), w, ref});
}

// A change that leaves the quantities alone writes a movement from and to the same remaining.
void write_same_quantity(store::Tx& tx, const Actor& actor, const FabricRoll& roll, const std::string& type,
                         const std::string& status_after, const std::optional<std::string>& reference,
                         const std::optional<std::string>& reason) {
    // Both quantities are the remaining read before the change, and status_before is the roll's
    // old status.
    write_fabric_movement(tx, roll.id, type, roll.remaining, roll.remaining, roll.status, status_after, reference,
                          reason, actor.user_id);
}

std::string place_text(const std::string& location, const std::optional<std::string>& rack,
                       const std::optional<std::string>& bin) {
    // Joins the parts that are present with " · ": "Cutting" with rack "3" and bin "7" gives
    // "Cutting · Rack 3 · Bin 7", and an empty location name with only a bin gives "Bin 7".
    std::string out = location;
    if (rack) out += (out.empty() ? "" : " · ") + std::string("Rack ") + *rack;
    if (bin) out += (out.empty() ? "" : " · ") + std::string("Bin ") + *bin;
    return out;
}

}  // namespace

void count_roll(store::Tx& tx, const std::string& status, bool assigned, const std::string& unit,
                std::int64_t remaining, int sign) {
    // An upsert on (status, assigned, unit). The first roll of a combination inserts the row;
    // later calls add sign rolls and sign times remaining to it. Rows are not deleted here, so a
    // combination can stay at zero rolls.
    tx.exec(
        "INSERT INTO fabric_counts(status, assigned, unit, rolls, remaining_micro) VALUES (?1, ?2, ?3, ?4, ?5)"
        " ON CONFLICT(status, assigned, unit) DO UPDATE SET rolls = fabric_counts.rolls + excluded.rolls,"
        " remaining_micro = fabric_counts.remaining_micro + excluded.remaining_micro",
        {status, std::int64_t{assigned ? 1 : 0}, unit, std::int64_t{sign}, sign * remaining});
}

void index_lot_words(store::Tx& tx, const std::string& lot_id) {
    // A missing lot writes no words, which still clears any old ones through write_words. The
    // fabric code is added as one whole word, not split into tails.
    auto lot = tx.query_one("SELECT fabric_name, fabric_code, colour FROM fabric_lots WHERE id = ?1", {lot_id});
    std::vector<std::string> words;
    if (lot) {
        words = word_tails(lot->text("fabric_name"));
        for (auto& w : word_tails(lot->text("colour"))) words.push_back(std::move(w));
        words.push_back(lower_ascii(lot->text("fabric_code")));
    }
    write_words(tx, "fabric_lot", lot_id, words);
}

void index_roll_words(store::Tx& tx, const std::string& roll_id) {
    // Each of the four fields gives one whole lower-case word. Fields that read as empty are
    // dropped by write_words.
    auto roll = tx.query_one("SELECT barcode, assigned_style, rack, bin FROM fabric_rolls WHERE id = ?1", {roll_id});
    std::vector<std::string> words;
    if (roll)
        for (const char* field : {"barcode", "assigned_style", "rack", "bin"})
            words.push_back(lower_ascii(roll->text(field)));
    write_words(tx, "fabric_roll", roll_id, words);
}

void write_fabric_movement(store::Tx& tx, const std::string& roll_id, const std::string& type, std::int64_t before,
                           std::int64_t after, const std::optional<std::string>& status_before,
                           const std::string& status_after, const std::optional<std::string>& reference,
                           const std::optional<std::string>& reason, const std::string& user_id) {
    // seq comes from the transaction's fabric_movement_seq counter, and fabric_movements orders a
    // roll's movements by it rather than by created_at. An empty user_id is stored as null.
    tx.exec(
        "INSERT INTO fabric_movements(id, seq, roll_id, movement_type, qty_before, qty_after, status_before,"
        " status_after, reference, reason, user_id, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
        "?12)",
        {crypto::uuid_v4(), tx.next_counter("fabric_movement_seq"), roll_id, type, before, after,
         store::opt(status_before), status_after, store::opt(reference), store::opt(reason),
         user_id.empty() ? Value(nullptr) : Value(user_id), now_iso()});
}

namespace {

// What "assigned" and "unassigned" mean, one definition for the dashboard's tiles and the
// ledger's assignment filter: a roll with fabric left (not used up), with or without a style. A
// used-up roll is in neither, as it is not among the rolls left.
constexpr const char* kAssignedRoll = "(r.status <> 'used_up' AND r.assigned_style IS NOT NULL)";
constexpr const char* kUnassignedRoll = "(r.status <> 'used_up' AND r.assigned_style IS NULL)";

}  // namespace

FabricDashboard fabric_dashboard(store::Tx& tx) {
    // From the counters kept with every roll change: a few rows, however many rolls.
    FabricDashboard d;
    // Each counter row is one status, assignment and unit. Used-up rolls add only to total_rolls
    // and rolls_used; every other status adds to rolls_left and, by the row's flag, to assigned or
    // unassigned. Remaining goes to yards only for unit "yd"; any other unit goes to metres.
    for (const auto& c : tx.query("SELECT status, assigned, unit, rolls, remaining_micro FROM fabric_counts")) {
        const std::string status = c.text("status");
        const std::int64_t rolls = c.integer("rolls");
        d.total_rolls += rolls;
        if (status == "part_used") d.part_used_rolls += rolls;
        if (status == "used_up") {
            d.rolls_used += rolls;
        } else {
            d.rolls_left += rolls;
            (c.integer("assigned") == 1 ? d.assigned_rolls : d.unassigned_rolls) += rolls;
        }
        (c.text("unit") == "yd" ? d.remaining_yd : d.remaining_m) += c.integer("remaining_micro");
    }
    return d;
}

RollPage fabric_roll_page(store::Tx& tx, const RollFilter& filter) {
    // The limit is checked before any query. A negative offset is not refused; it is read as 0
    // when the page is built.
    if (filter.limit < 1 || filter.limit > kMaxFabricPage)
        throw refused(msg::kFabricPageSize, {{"max", std::to_string(kMaxFabricPage)}});
    const auto status = given(filter.status);
    if (status && !is_roll_status(*status)) throw refused(msg::kFabricStatusUnknown, {{"status", *status}});
    // A blank or missing assignment means all; any value other than the three is refused.
    const std::string assignment = given(filter.assignment).value_or("all");
    if (assignment != "all" && assignment != "assigned" && assignment != "unassigned")
        throw refused(msg::kFabricAssignmentUnknown);
    const auto search = given(filter.search);

    store::Conditions c;
    std::string from = " FROM fabric_rolls r";
    if (search) {
        // The rolls whose own words or whose lot's words start with the text, through the words'
        // index; the page then sorts only those.
        const store::PrefixRange range = store::prefix_range(lower_ascii(*search));
        // prefix_range gives the bounds of the words that start with the lowered text. Each bound
        // is bound once and used in both halves of the union.
        const std::string lo = c.bind(range.from), hi = c.bind(range.to);
        // The first half finds rolls whose lot has a matching word, the second finds rolls with a
        // matching word of their own. UNION removes a roll found by both, so the outer join on
        // r.id = hit.id yields each hit roll once.
        from = " FROM (SELECT r2.id AS id FROM search_words w CROSS JOIN fabric_rolls r2"
               " WHERE w.kind = 'fabric_lot' AND w.word >= " + lo + " AND w.word < " + hi + " AND r2.lot_id = w.ref"
               " UNION SELECT w.ref FROM search_words w WHERE w.kind = 'fabric_roll' AND w.word >= " + lo +
               " AND w.word < " + hi + ") hit CROSS JOIN fabric_rolls r";
        c.add("r.id = hit.id");
    }
    if (status) c.add("r.status = " + c.bind(*status));
    if (assignment == "assigned") c.add(kAssignedRoll);
    if (assignment == "unassigned") c.add(kUnassignedRoll);

    RollPage page;
    if (search) {
        // With a search, the total is a count over the same from clause and conditions as the
        // page.
        page.total = tx.query_one("SELECT count(*) AS n" + from + c.where(), c.params())->integer("n");
    } else {
        // Without a search the total comes from the dashboard's counters.
        store::Conditions k;
        if (status) k.add("status = " + k.bind(*status));
        // A used-up roll counts as neither assigned nor unassigned.
        if (assignment != "all")
            k.add(std::string("assigned = ") + (assignment == "assigned" ? "1" : "0") + " AND status <> 'used_up'");
        // coalesce gives 0 when no counter row matches the filter.
        page.total = tx.query_one("SELECT coalesce(sum(rolls), 0) AS n FROM fabric_counts" + k.where(), k.params())
                         ->integer("n");
    }
    // The ledger's order (newest lot first, then roll number), copied onto each roll and indexed.
    const std::string sql = std::string(kRollSelect).replace(std::string(kRollSelect).find(" FROM fabric_rolls r"),
                                                              std::string(" FROM fabric_rolls r").size(), from) +
                            c.where() +
                            " ORDER BY r.lot_created_at DESC, r.fabric_code DESC, r.roll_no, r.barcode LIMIT " +
                            std::to_string(filter.limit) + " OFFSET " +
                            std::to_string(std::max<std::int64_t>(filter.offset, 0));
    for (const auto& r : tx.query(sql, c.params())) page.rows.push_back(roll_of(r));
    return page;
}

FabricRoll fabric_roll(store::Tx& tx, const std::string& barcode) {
    // The barcode is checked and trimmed before the lookup; a well-formed barcode with no roll
    // throws not_found.
    const std::string b = checked_barcode(barcode);
    auto r = tx.query_one(std::string(kRollSelect) + " WHERE r.barcode = ?1", {b});
    if (!r) throw not_found(msg::kFabricRollNotFound, {{"barcode", b}});
    FabricRoll roll = roll_of(*r);
    // lot_id is read from the row because FabricRoll keeps no lot id.
    add_lot_counts(tx, roll, r->text("lot_id"));
    return roll;
}

std::vector<FabricMovement> fabric_movements(store::Tx& tx, const std::string& barcode, std::int64_t limit) {
    // The limit is checked before the roll is looked up, so a bad limit is refused even for an
    // unknown barcode.
    if (limit < 1 || limit > kMaxFabricMovements)
        throw refused(msg::kFabricPageSize, {{"max", std::to_string(kMaxFabricMovements)}});
    const FabricRoll roll = fabric_roll(tx, barcode);
    std::vector<FabricMovement> out;
    // The roll's id, not its barcode, selects the movements, and seq DESC puts the newest first.
    for (const auto& r : tx.query("SELECT id, movement_type, qty_before, qty_after, status_before, status_after, "
                                  "reference, reason, created_at "
                                  "FROM fabric_movements WHERE roll_id = ?1 ORDER BY seq DESC LIMIT " +
                                      std::to_string(limit),
                                  {roll.id}))
        out.push_back({r.text("id"), r.text("movement_type"), r.integer("qty_before"), r.integer("qty_after"),
                       r.opt_text("status_before"), r.text("status_after"), r.opt_text("reference"),
                       r.opt_text("reason"), r.text("created_at")});
    return out;
}

FabricRoll use_fabric(store::Tx& tx, const Actor& actor, const std::string& barcode, std::optional<double> qty,
                      const std::optional<std::string>& reference, const std::optional<std::string>& reason) {
    const FabricRoll roll = fabric_roll(tx, barcode);
    // A missing, infinite, NaN, zero or negative quantity is refused before the status check.
    if (!qty || !std::isfinite(*qty) || *qty <= 0) throw refused(msg::kFabricUsageQty);
    check_allowed(RollAction::Use, roll);
    // A quantity above the largest roll is above what is left on this one.
    const std::int64_t used = to_micro(*qty).value_or(roll.remaining + 1);
    if (used <= 0) throw refused(msg::kFabricUsageQty);  // less than a millionth
    // Using exactly what is left is allowed and leaves 0, which status_after_quantity turns into
    // used_up, even from a hold.
    if (used > roll.remaining)
        throw refused(msg::kFabricUsageAboveRemaining,
                      {{"remaining", qty_text(roll.remaining)}, {"unit", roll.unit}, {"barcode", roll.barcode}});
    // Example: 52,400,000 (52.4 m) less 12,125,000 leaves 40,275,000. With an initial 52.4 m the
    // roll becomes part_used, or stays reserved or in quarantine if it is held.
    const std::int64_t remaining = roll.remaining - used;
    const std::string status = status_after_quantity(roll.status, roll.initial, remaining);
    // used grows by exactly what remaining loses, so usage keeps remaining plus used unchanged.
    save_quantities(tx, roll, remaining, roll.used + used, status);
    write_fabric_movement(tx, roll.id, "usage", roll.remaining, remaining, roll.status, status, given(reference),
                          given(reason), actor.user_id);
    // Read again so the answer carries the saved quantities, status and lot counts.
    return fabric_roll(tx, roll.barcode);
}

FabricRoll assign_roll_style(store::Tx& tx, const Actor& actor, const std::string& barcode,
                             const std::optional<std::string>& style_code) {
    const FabricRoll roll = fabric_roll(tx, barcode);
    // action_refusal allows AssignStyle in every status, including used_up.
    check_allowed(RollAction::AssignStyle, roll);
    const std::optional<std::string> style = given(style_code);  // kept as typed, trimmed only
    // A blank or missing style stores null, which unassigns the roll.
    tx.exec("UPDATE fabric_rolls SET assigned_style = ?2, updated_at = ?3 WHERE id = ?1",
            {roll.id, store::opt(style), now_iso()});
    // Only the assignment moves in the counters; status and remaining stay as they were.
    recount_roll(tx, roll, roll.status, style.has_value(), roll.remaining);
    index_roll_words(tx, roll.id);
    // The reference is the new style or, on unassigning, the style that was removed.
    write_same_quantity(tx, actor, roll, style ? "style_assigned" : "style_unassigned", roll.status,
                        style ? style : roll.assigned_style, std::nullopt);
    return fabric_roll(tx, roll.barcode);
}

void require_fabric_location(store::Tx& tx, const std::string& location_id) {
    // Accepts the id only if it equals the id of one of fabric_locations, found by a linear pass.
    for (const auto& l : fabric_locations(tx))
        if (l.id == location_id) return;
    throw refused(msg::kFabricLocationNotAllowed);
}

FabricRoll move_roll(store::Tx& tx, const Actor& actor, const std::string& barcode,
                     const std::optional<std::string>& location_id, const std::optional<std::string>& rack,
                     const std::optional<std::string>& bin) {
    const FabricRoll roll = fabric_roll(tx, barcode);
    check_allowed(RollAction::Move, roll);
    // A blank location is refused, while blank rack and bin are stored as null.
    const std::optional<std::string> location = given(location_id);
    if (!location) throw refused(msg::kFabricLocationRequired);
    require_fabric_location(tx, *location);
    tx.exec("UPDATE fabric_rolls SET location_id = ?2, rack = ?3, bin = ?4, updated_at = ?5 WHERE id = ?1",
            {roll.id, *location, store::opt(given(rack)), store::opt(given(bin)), now_iso()});
    // Rack and bin are search words, so the roll is re-indexed. The counters are untouched because
    // status, assignment and remaining do not change.
    index_roll_words(tx, roll.id);
    // Read again before the movement is written, so its text uses the new location's name from the
    // join.
    const FabricRoll moved = fabric_roll(tx, roll.barcode);
    write_same_quantity(tx, actor, roll, "location_move", roll.status,
                        place_text(moved.location, moved.rack, moved.bin), std::nullopt);
    return moved;
}

FabricRoll adjust_roll(store::Tx& tx, const Actor& actor, const std::string& barcode,
                       std::optional<double> new_remaining, const std::optional<std::string>& reason) {
    const FabricRoll roll = fabric_roll(tx, barcode);
    // micro is nothing when no number was sent or when to_micro rejects the value: not finite,
    // negative or above kMaxRollQty.
    const std::optional<std::int64_t> micro = new_remaining ? to_micro(*new_remaining) : std::nullopt;
    if (!micro) {
        // Only the too-large case has its own message, which names the limit; every other invalid
        // value gets the general one.
        if (new_remaining && *new_remaining > kMaxRollQty)
            throw refused(msg::kFabricQtyTooLarge,
                          {{"max", qty_text(static_cast<std::int64_t>(kMaxRollQty) * kFabricMicro)}});
        throw refused(msg::kFabricRemainingInvalid);
    }
    const std::optional<std::string> why = given(reason);
    // A reason is required, and it is checked before the status.
    if (!why) throw refused(msg::kFabricReasonRequired);
    check_allowed(RollAction::Adjust, roll);
    // 0 makes the roll used_up. A value at or above initial makes it in_stock, unless it is held
    // with fabric left, and a used-up roll corrected above 0 becomes part_used or in_stock again.
    // used stays as it was, so a correction changes remaining alone.
    const std::string status = status_after_quantity(roll.status, roll.initial, *micro);
    save_quantities(tx, roll, *micro, roll.used, status);
    write_fabric_movement(tx, roll.id, "quantity_correction", roll.remaining, *micro, roll.status, status, std::nullopt,
                          why, actor.user_id);
    return fabric_roll(tx, roll.barcode);
}

FabricRoll set_roll_status(store::Tx& tx, const Actor& actor, const std::string& barcode, const std::string& status,
                           const std::optional<std::string>& reason) {
    const FabricRoll roll = fabric_roll(tx, barcode);
    RollAction action;
    // Only these three targets are accepted; part_used and used_up come from the quantities alone.
    if (status == "reserved")
        action = RollAction::Reserve;
    else if (status == "quarantine")
        action = RollAction::Quarantine;
    else if (status == "in_stock")
        action = RollAction::Release;
    else
        throw refused(msg::kFabricStatusChoice);
    check_allowed(action, roll);
    // Release sets the status the quantities give, not always in_stock: a roll with 40 of its 52.4
    // m left becomes part_used.
    const std::string after = action == RollAction::Release ? derived_status(roll.initial, roll.remaining) : status;
    tx.exec("UPDATE fabric_rolls SET status = ?2, updated_at = ?3 WHERE id = ?1", {roll.id, after, now_iso()});
    recount_roll(tx, roll, after, roll.assigned_style.has_value(), roll.remaining);
    // The movement type comes from the action, while its status after is the status actually
    // saved.
    write_same_quantity(tx, actor, roll, status_movement(action), after, std::nullopt, given(reason));
    return fabric_roll(tx, roll.barcode);
}

}  // namespace quenor::domain
