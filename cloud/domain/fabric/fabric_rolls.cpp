#include "domain/fabric/fabric_rolls.hpp"

#include <algorithm>
#include <cmath>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "domain/catalogue/values.hpp"
#include "domain/fabric/roll_status.hpp"
#include "domain/identity/portal.hpp"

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

void add_lot_counts(store::Tx& tx, FabricRoll& roll, const std::string& lot_id) {
    auto c = tx.query_one(
        "SELECT count(*) AS total, coalesce(sum(CASE WHEN status <> 'used_up' THEN 1 ELSE 0 END), 0) AS rolls_left "
        "FROM fabric_rolls WHERE lot_id = ?1",
        {lot_id});
    roll.lot_rolls_total = c->integer("total");
    roll.lot_rolls_left = c->integer("rolls_left");
}

std::optional<double> opt_real(const store::Row& row, const char* column) {
    if (row.is_null(column)) return std::nullopt;
    return row.real(column);
}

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
    std::string t = trim(*v);
    return t.empty() ? std::nullopt : std::optional<std::string>(t);
}

std::string checked_barcode(const std::string& barcode) {
    const std::string b = trim(barcode);
    if (b.size() != 13 || !std::all_of(b.begin(), b.end(), [](unsigned char c) { return std::isdigit(c); }))
        throw refused(msg::kFabricBarcodeDigits);
    return b;
}

void check_allowed(RollAction action, const FabricRoll& roll) {
    if (const Message* m = action_refusal(action, roll.status))
        throw ApiError(ErrorKind::Refused, std::string(m->code), refusal_text(*m, action, roll.status, roll.barcode));
}

void save_quantities(store::Tx& tx, const FabricRoll& roll, std::int64_t remaining, std::int64_t used,
                     const std::string& status) {
    tx.exec("UPDATE fabric_rolls SET remaining_micro = ?2, used_micro = ?3, status = ?4, updated_at = ?5 WHERE id = ?1",
            {roll.id, remaining, used, status, now_iso()});
}

// A change that leaves the quantities alone writes a movement from and to the same remaining.
void write_same_quantity(store::Tx& tx, const Actor& actor, const FabricRoll& roll, const std::string& type,
                         const std::string& status_after, const std::optional<std::string>& reference,
                         const std::optional<std::string>& reason) {
    write_fabric_movement(tx, roll.id, type, roll.remaining, roll.remaining, roll.status, status_after, reference,
                          reason, actor.user_id);
}

std::string place_text(const std::string& location, const std::optional<std::string>& rack,
                       const std::optional<std::string>& bin) {
    std::string out = location;
    if (rack) out += (out.empty() ? "" : " · ") + std::string("Rack ") + *rack;
    if (bin) out += (out.empty() ? "" : " · ") + std::string("Bin ") + *bin;
    return out;
}

}  // namespace

void write_fabric_movement(store::Tx& tx, const std::string& roll_id, const std::string& type, std::int64_t before,
                           std::int64_t after, const std::optional<std::string>& status_before,
                           const std::string& status_after, const std::optional<std::string>& reference,
                           const std::optional<std::string>& reason, const std::string& user_id) {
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
    auto r = tx.query_one(
        std::string("SELECT count(*) AS total_rolls,"
                    " coalesce(sum(CASE WHEN r.status <> 'used_up' THEN 1 ELSE 0 END), 0) AS rolls_left,"
                    " coalesce(sum(CASE WHEN r.status = 'part_used' THEN 1 ELSE 0 END), 0) AS part_used_rolls,"
                    " coalesce(sum(CASE WHEN r.status = 'used_up' THEN 1 ELSE 0 END), 0) AS rolls_used,"
                    " coalesce(sum(CASE WHEN ") +
        kAssignedRoll + " THEN 1 ELSE 0 END), 0) AS assigned_rolls, coalesce(sum(CASE WHEN " + kUnassignedRoll +
        " THEN 1 ELSE 0 END), 0) AS unassigned_rolls FROM fabric_rolls r");
    FabricDashboard d;
    d.total_rolls = r->integer("total_rolls");
    d.rolls_left = r->integer("rolls_left");
    d.part_used_rolls = r->integer("part_used_rolls");
    d.rolls_used = r->integer("rolls_used");
    d.assigned_rolls = r->integer("assigned_rolls");
    d.unassigned_rolls = r->integer("unassigned_rolls");
    for (const auto& u : tx.query("SELECT t.unit AS unit, coalesce(sum(r.remaining_micro), 0) AS remaining "
                                  "FROM fabric_rolls r JOIN fabric_lots t ON t.id = r.lot_id GROUP BY t.unit"))
        (u.text("unit") == "yd" ? d.remaining_yd : d.remaining_m) = u.integer("remaining");
    return d;
}

RollPage fabric_roll_page(store::Tx& tx, const RollFilter& filter) {
    if (filter.limit < 1 || filter.limit > kMaxFabricPage)
        throw refused(msg::kFabricPageSize, {{"max", std::to_string(kMaxFabricPage)}});
    std::string where = " WHERE 1 = 1";
    std::vector<Value> params;
    if (auto status = given(filter.status)) {
        if (!is_roll_status(*status)) throw refused(msg::kFabricStatusUnknown, {{"status", *status}});
        params.push_back(*status);
        where += " AND r.status = ?" + std::to_string(params.size());
    }
    const std::string assignment = given(filter.assignment).value_or("all");
    if (assignment == "assigned")
        where += std::string(" AND ") + kAssignedRoll;
    else if (assignment == "unassigned")
        where += std::string(" AND ") + kUnassignedRoll;
    else if (assignment != "all")
        throw refused(msg::kFabricAssignmentUnknown);
    if (auto search = given(filter.search)) {
        params.push_back(store::contains_pattern(*search));
        const std::string p = "?" + std::to_string(params.size());
        where += " AND (t.fabric_name LIKE " + p + " ESCAPE '\\' OR t.fabric_code LIKE " + p +
                 " ESCAPE '\\' OR r.barcode LIKE " + p + " ESCAPE '\\' OR r.assigned_style LIKE " + p +
                 " ESCAPE '\\' OR t.colour LIKE " + p + " ESCAPE '\\' OR r.rack LIKE " + p +
                 " ESCAPE '\\' OR r.bin LIKE " + p + " ESCAPE '\\')";
    }
    RollPage page;
    page.total =
        tx.query_one("SELECT count(*) FROM fabric_rolls r JOIN fabric_lots t ON t.id = r.lot_id" + where, params)
            ->integer(0);
    const std::string sql = std::string(kRollSelect) + where +
                            " ORDER BY t.created_at DESC, t.fabric_code DESC, r.roll_no, r.barcode LIMIT " +
                            std::to_string(filter.limit) + " OFFSET " +
                            std::to_string(std::max<std::int64_t>(filter.offset, 0));
    for (const auto& r : tx.query(sql, params)) page.rows.push_back(roll_of(r));
    return page;
}

FabricRoll fabric_roll(store::Tx& tx, const std::string& barcode) {
    const std::string b = checked_barcode(barcode);
    auto r = tx.query_one(std::string(kRollSelect) + " WHERE r.barcode = ?1", {b});
    if (!r) throw not_found(msg::kFabricRollNotFound, {{"barcode", b}});
    FabricRoll roll = roll_of(*r);
    add_lot_counts(tx, roll, r->text("lot_id"));
    return roll;
}

std::vector<FabricMovement> fabric_movements(store::Tx& tx, const std::string& barcode, std::int64_t limit) {
    if (limit < 1 || limit > kMaxFabricMovements)
        throw refused(msg::kFabricPageSize, {{"max", std::to_string(kMaxFabricMovements)}});
    const FabricRoll roll = fabric_roll(tx, barcode);
    std::vector<FabricMovement> out;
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
    if (!qty || !std::isfinite(*qty) || *qty <= 0) throw refused(msg::kFabricUsageQty);
    check_allowed(RollAction::Use, roll);
    // A quantity above the largest roll is above what is left on this one.
    const std::int64_t used = to_micro(*qty).value_or(roll.remaining + 1);
    if (used <= 0) throw refused(msg::kFabricUsageQty);  // less than a millionth
    if (used > roll.remaining)
        throw refused(msg::kFabricUsageAboveRemaining,
                      {{"remaining", qty_text(roll.remaining)}, {"unit", roll.unit}, {"barcode", roll.barcode}});
    const std::int64_t remaining = roll.remaining - used;
    const std::string status = status_after_quantity(roll.status, roll.initial, remaining);
    save_quantities(tx, roll, remaining, roll.used + used, status);
    write_fabric_movement(tx, roll.id, "usage", roll.remaining, remaining, roll.status, status, given(reference),
                          given(reason), actor.user_id);
    return fabric_roll(tx, roll.barcode);
}

FabricRoll assign_roll_style(store::Tx& tx, const Actor& actor, const std::string& barcode,
                             const std::optional<std::string>& style_code) {
    const FabricRoll roll = fabric_roll(tx, barcode);
    check_allowed(RollAction::AssignStyle, roll);
    const std::optional<std::string> style = given(style_code);  // kept as typed, trimmed only
    tx.exec("UPDATE fabric_rolls SET assigned_style = ?2, updated_at = ?3 WHERE id = ?1",
            {roll.id, store::opt(style), now_iso()});
    write_same_quantity(tx, actor, roll, style ? "style_assigned" : "style_unassigned", roll.status,
                        style ? style : roll.assigned_style, std::nullopt);
    return fabric_roll(tx, roll.barcode);
}

void require_fabric_location(store::Tx& tx, const std::string& location_id) {
    for (const auto& l : fabric_locations(tx))
        if (l.id == location_id) return;
    throw refused(msg::kFabricLocationNotAllowed);
}

FabricRoll move_roll(store::Tx& tx, const Actor& actor, const std::string& barcode,
                     const std::optional<std::string>& location_id, const std::optional<std::string>& rack,
                     const std::optional<std::string>& bin) {
    const FabricRoll roll = fabric_roll(tx, barcode);
    check_allowed(RollAction::Move, roll);
    const std::optional<std::string> location = given(location_id);
    if (!location) throw refused(msg::kFabricLocationRequired);
    require_fabric_location(tx, *location);
    tx.exec("UPDATE fabric_rolls SET location_id = ?2, rack = ?3, bin = ?4, updated_at = ?5 WHERE id = ?1",
            {roll.id, *location, store::opt(given(rack)), store::opt(given(bin)), now_iso()});
    const FabricRoll moved = fabric_roll(tx, roll.barcode);
    write_same_quantity(tx, actor, roll, "location_move", roll.status,
                        place_text(moved.location, moved.rack, moved.bin), std::nullopt);
    return moved;
}

FabricRoll adjust_roll(store::Tx& tx, const Actor& actor, const std::string& barcode,
                       std::optional<double> new_remaining, const std::optional<std::string>& reason) {
    const FabricRoll roll = fabric_roll(tx, barcode);
    const std::optional<std::int64_t> micro = new_remaining ? to_micro(*new_remaining) : std::nullopt;
    if (!micro) {
        if (new_remaining && *new_remaining > kMaxRollQty)
            throw refused(msg::kFabricQtyTooLarge,
                          {{"max", qty_text(static_cast<std::int64_t>(kMaxRollQty) * kFabricMicro)}});
        throw refused(msg::kFabricRemainingInvalid);
    }
    const std::optional<std::string> why = given(reason);
    if (!why) throw refused(msg::kFabricReasonRequired);
    check_allowed(RollAction::Adjust, roll);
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
    if (status == "reserved")
        action = RollAction::Reserve;
    else if (status == "quarantine")
        action = RollAction::Quarantine;
    else if (status == "in_stock")
        action = RollAction::Release;
    else
        throw refused(msg::kFabricStatusChoice);
    check_allowed(action, roll);
    const std::string after = action == RollAction::Release ? derived_status(roll.initial, roll.remaining) : status;
    tx.exec("UPDATE fabric_rolls SET status = ?2, updated_at = ?3 WHERE id = ?1", {roll.id, after, now_iso()});
    write_same_quantity(tx, actor, roll, status_movement(action), after, std::nullopt, given(reason));
    return fabric_roll(tx, roll.barcode);
}

}  // namespace quenor::domain
