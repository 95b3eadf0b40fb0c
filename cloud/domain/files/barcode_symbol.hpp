// The bars of an EAN-13 symbol and where the standard puts them. The bars are encoded by zint
// (Debian's libzint), a maintained barcode library; what this file adds is the symbol's geometry:
// the guard bars drawn longer than the data bars, the quiet zones kept free on either side, and
// the places of the human-readable digits.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quenor::domain {

/// Modules from the start guard to the end guard: 3 + 6 x 7 + 5 + 6 x 7 + 3.
inline constexpr int kEanModules = 95;
/// Light modules kept free left of the start guard and right of the end guard.
inline constexpr int kEanLeftQuietModules = 11;
inline constexpr int kEanRightQuietModules = 7;
/// How far the guard bars reach below the data bars, in modules.
inline constexpr int kEanGuardDescentModules = 5;

/// One symbol: `bars[m]` is true where module m (0 .. 94) is dark.
struct Ean13Symbol {
    std::string digits;  // the 13 digits as read by people
    std::array<bool, kEanModules> bars{};
};

/// The symbol of a 13-digit EAN-13 with a valid check digit. Throws std::invalid_argument for
/// anything else (a 12-digit text is refused too: it would be printed with a check digit it
/// does not carry).
Ean13Symbol encode_ean13(std::string_view code);

/// Whether module m belongs to a guard pattern (start 0-2, centre 45-49, end 92-94).
constexpr bool ean13_guard_module(int m) { return m < 3 || (m >= 45 && m < 50) || m >= 92; }

/// Where the centre of human-readable digit i (0 .. 12) stands, in modules from the start guard's
/// first module: the first digit in the left quiet zone, then six under each half.
double ean13_digit_centre(int i);

}  // namespace quenor::domain
