// Origin countries with their codes, shipment references and line quantities (style keys,
// sizes and colour names are in values.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenor::domain {

/// An origin country where shipments are built.
struct Origin {
    std::string_view name;        // "Sri Lanka", as the client sends and shows it
    std::string_view code;        // "SL", the prefix of its shipment references
    char production_digit;        // digit 2 of its production garment codes
    char sample_digit_first;      // digit 2 of its sample codes for the first stage (+1, +2 next)
};

/// The origin named by `name` (blanks and letter case as canonical_origin allows); nothing when unknown.
const Origin* find_origin(std::string_view name);

/// A production shipment reference: "<origin code>-<year>-<sequence, at least 4 digits>", e.g. SL-2026-0007.
std::string shipment_reference(std::string_view origin_code, int year, long long sequence);

/// The largest garment quantity one call may add to or set on a line.
inline constexpr long long kMaxLineQuantity = 1'000'000;

}  // namespace quenor::domain
