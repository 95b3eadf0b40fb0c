/*
 * Receives a fabric lot. The input is checked first: name, origin, roll quantities, units,
 * measures and location. Then one lot row is written with a code from a per-year counter. Each
 * roll quantity becomes a roll row in stock with the next roll serial and its EAN-13. Each roll is
 * also counted, indexed for search and given a lot_received movement. Every write goes through the
 * caller's transaction, and all refusals come before the first write.
 */
#include "domain/fabric/fabric_lots.hpp"

#include <cstdio>
#include <stdexcept>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/text.hpp"
#include "domain/catalogue/values.hpp"
#include "domain/fabric/fabric_rolls.hpp"
#include "domain/fabric/roll_status.hpp"
#include "domain/identity/origins.hpp"
#include "domain/identity/portal.hpp"

namespace quenor::domain {

namespace {

// Trims an optional text. An absent value and one that is all blanks both come back as nothing, so
// both are stored as NULL.
std::optional<std::string> given(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    std::string t = trim(*v);
    return t.empty() ? std::nullopt : std::optional<std::string>(t);
}

// Each quantity in millionths; refuses an empty list, too many rolls, and any quantity that is
// not a number above 0 (naming the first three as typed, as the workspace does).
std::vector<std::int64_t> checked_quantities(const std::vector<RollQuantity>& quantities) {
    if (quantities.empty()) throw refused(msg::kFabricRollsRequired);
    if (quantities.size() > kMaxRollsPerLot)
        throw refused(msg::kFabricRollsAtMost, {{"max", std::to_string(kMaxRollsPerLot)}});
    std::vector<std::int64_t> out;
    std::string bad;
    int bad_count = 0;
    bool too_large = false;
    for (const auto& q : quantities) {
        // A value that is absent, that to_micro cannot convert, or that converts to 0 or less
        // counts as bad, and its typed text is what gets reported.
        const std::optional<std::int64_t> micro = q.value ? to_micro(*q.value) : std::nullopt;
        if (micro && *micro > 0) {
            out.push_back(*micro);
            continue;
        }
        // A value above kMaxRollQty is noted, so that a lone bad quantity that is only too large
        // gets the more exact QN524 refusal.
        if (q.value && *q.value > kMaxRollQty) too_large = true;
        if (bad_count++ < 3) bad += (bad.empty() ? "" : ", ") + q.typed;
    }
    // The too-large message is used only when exactly one quantity is bad; with several, the
    // general QN543 message names up to three typed texts.
    if (bad_count > 0 && too_large && bad_count == 1)
        throw refused(msg::kFabricQtyTooLarge,
                      {{"max", qty_text(static_cast<std::int64_t>(kMaxRollQty) * kFabricMicro)}});
    if (bad_count > 0) throw refused(msg::kFabricRollQtyInvalid, {{"parts", bad}});
    return out;
}

void check_measure(const std::optional<double>& v, const char* field) {
    // The negated range test also refuses NaN, since every comparison with NaN is false. An absent
    // measure is accepted.
    if (v && !(*v > 0 && *v < 1e9)) throw refused(msg::kFabricMeasureInvalid, {{"field", field}});
}

// A requested location is passed to require_fabric_location before use. Otherwise the default
// fabric location is used, and failing that the first location listed; with none, the lot is
// refused.
std::string lot_location(store::Tx& tx, const std::optional<std::string>& requested) {
    if (requested) {
        require_fabric_location(tx, *requested);
        return *requested;
    }
    if (auto def = fabric_default_location(tx)) return *def;
    const auto all = fabric_locations(tx);
    if (all.empty()) throw refused(msg::kFabricNoLocation);
    return all.front().id;
}

// A separate counter per year: serial 7 in year Y gives "FAB-Y-0007". %04lld pads to four digits,
// and serials past 9999 simply grow longer.
std::string lot_code(store::Tx& tx) {
    const std::string year = now_iso().substr(0, 4);
    char code[32];
    std::snprintf(code, sizeof code, "FAB-%s-%04lld", year.c_str(),
                  static_cast<long long>(tx.next_counter("fabric_lot_" + year)));
    return code;
}

}  // namespace

// Serial 42 gives the data digits "290000000042". Their weighted sum is 39, so the check digit is
// 1 and the code is "2900000000421". The serial limit keeps the data part at exactly 12 digits.
std::string fabric_roll_ean(std::int64_t serial) {
    if (serial < 1 || serial > kMaxRollSerial) throw std::invalid_argument("fabric roll serial out of range");
    char twelve[16];
    std::snprintf(twelve, sizeof twelve, "29%010lld", static_cast<long long>(serial));
    return std::string(twelve) + static_cast<char>('0' + ean13_check_digit(twelve));
}

// Every check runs before the lot code counter moves or any row is written.
CreatedLot create_fabric_lot(store::Tx& tx, const Actor& actor, const LotInput& in) {
    const std::optional<std::string> name = given(in.fabric_name);
    if (!name) throw refused(msg::kFabricNameRequired);
    const auto origin = canonical_origin(trim(in.origin_country));
    if (!origin) throw refused(msg::kFabricOriginUnknown);
    const std::vector<std::int64_t> quantities = checked_quantities(in.quantities);
    if (in.stock_unit != "m" && in.stock_unit != "yd") throw refused(msg::kFabricStockUnit);
    if (in.width_unit != "in" && in.width_unit != "cm") throw refused(msg::kFabricWidthUnit);
    check_measure(in.gsm, "GSM");
    check_measure(in.width_value, "width");
    const std::string location = lot_location(tx, given(in.location_id));

    CreatedLot lot;
    lot.lot_id = crypto::uuid_v4();
    lot.fabric_code = lot_code(tx);
    const std::string now = now_iso();
    tx.exec(
        "INSERT INTO fabric_lots(id, fabric_code, fabric_name, origin_country, colour, composition, gsm, width_value,"
        " width_unit, supplier, mill, batch_lot, unit, notes, created_by, created_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)",
        {lot.lot_id, lot.fabric_code, *name, *origin, store::opt(given(in.colour)), store::opt(given(in.composition)),
         in.gsm ? store::Value(*in.gsm) : store::Value(nullptr),
         in.width_value ? store::Value(*in.width_value) : store::Value(nullptr), in.width_unit,
         store::opt(given(in.supplier)), store::opt(given(in.mill)), store::opt(given(in.batch_lot)), in.stock_unit,
         store::opt(given(in.notes)), actor.user_id.empty() ? store::Value(nullptr) : store::Value(actor.user_id),
         now});
    // ?6 fills both initial_micro and remaining_micro, used_micro starts at 0, and ?11 fills all
    // three timestamps. roll_no runs 1, 2, 3 in input order.
    index_lot_words(tx, lot.lot_id);
    const auto rack = given(in.rack), bin = given(in.bin), style = given(in.assigned_style);
    std::int64_t seq = 0;
    for (const std::int64_t qty : quantities) {
        const std::string roll_id = crypto::uuid_v4();
        const std::int64_t serial = tx.next_counter("fabric_roll_serial");
        const std::string barcode = fabric_roll_ean(serial);
        tx.exec(
            "INSERT INTO fabric_rolls(id, lot_id, roll_no, serial, barcode, initial_micro, remaining_micro, used_micro,"
            " status, assigned_style, location_id, rack, bin, created_at, updated_at, lot_created_at, fabric_code)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, 0, 'in_stock', ?7, ?8, ?9, ?10, ?11, ?11, ?11, ?12)",
            {roll_id, lot.lot_id, ++seq, serial, barcode, qty, store::opt(style), location, store::opt(rack),
             store::opt(bin), now, lot.fabric_code});
        // Each roll is counted once under in_stock, with its quantity and whether a style was
        // assigned. Its movement runs from 0 to the full quantity.
        count_roll(tx, "in_stock", style.has_value(), in.stock_unit, qty, 1);
        index_roll_words(tx, roll_id);
        write_fabric_movement(tx, roll_id, "lot_received", 0, qty, std::nullopt, "in_stock", lot.fabric_code,
                              std::nullopt, actor.user_id);
        // The returned rolls keep the input order, with their sequence number, millionths and
        // barcode.
        lot.rolls.push_back({seq, qty, barcode});
    }
    return lot;
}

}  // namespace quenor::domain
