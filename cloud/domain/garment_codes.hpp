// The small value kinds of the garment side: origin countries, sizes, style keys, shipment
// references and line quantities.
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

/// The origin named by `name` (surrounding blanks and letter case ignored); nothing when unknown.
const Origin* find_origin(std::string_view name);

/// The sizes in their display order; a size's position is its index in garment codes.
inline constexpr std::string_view kSizes[] = {"XXS", "XS",  "S",    "M",     "L",
                                              "XL",  "XXL", "XXXL", "XXXXL", "XXXXXL"};

/// The index (0..9) of a size label (surrounding blanks and letter case ignored); nothing when unknown.
std::optional<int> size_index(std::string_view label);

/// The comparison form of a style code: upper case, letters A-Z and digits only ("h26-018 a" -> "H26018A").
std::string normalize_style(std::string_view code);

/// A production shipment reference: "<origin code>-<year>-<sequence, at least 4 digits>", e.g. SL-2026-0007.
std::string shipment_reference(std::string_view origin_code, int year, long long sequence);

/// The largest garment quantity one call may add to or set on a line.
inline constexpr long long kMaxLineQuantity = 1'000'000;

}  // namespace quenor::domain
