// Receiving a fabric lot: one lot record and one roll per quantity, each roll with its own EAN-13
// and a lot_received movement, all in the caller's transaction (a refusal leaves nothing).
//
// Roll codes: "29" (the in-house range, kind digit 9 = fabric), a 10-digit roll serial from a
// counter that only grows (so a code is never given twice, even after a failed lot is rolled
// back and its serials are taken again by the next one), and the EAN-13 check digit. Garment codes
// never use kind digit 9, so a roll's code never collides with a garment's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/identity/identity.hpp"
#include "store/db.hpp"

namespace quenor::domain {

inline constexpr std::size_t kMaxRollsPerLot = 999;
inline constexpr std::int64_t kMaxRollSerial = 9'999'999'999;

/// One roll quantity as the client sent it: its number (nothing when it is not one) and its text
/// as typed, for the refusal that names it.
struct RollQuantity {
    std::optional<double> value;
    std::string typed;
};

struct LotInput {
    std::string fabric_name;
    std::string origin_country;
    std::vector<RollQuantity> quantities;
    std::optional<std::string> colour, composition;
    std::optional<double> gsm, width_value;
    std::string width_unit = "in";
    std::optional<std::string> supplier, mill, batch_lot;
    std::string stock_unit = "m";
    std::optional<std::string> location_id;  // nothing: the default fabric store
    std::optional<std::string> rack, bin, assigned_style, notes;
};

struct CreatedRoll {
    std::int64_t roll_seq = 0;
    std::int64_t initial = 0;  // millionths
    std::string barcode;
};

struct CreatedLot {
    std::string lot_id;
    std::string fabric_code;
    std::vector<CreatedRoll> rolls;
};

/// The roll code of a serial (1..kMaxRollSerial): "29" + 10 digits + check digit.
std::string fabric_roll_ean(std::int64_t serial);

CreatedLot create_fabric_lot(store::Tx& tx, const Actor& actor, const LotInput& lot);

}  // namespace quenor::domain
