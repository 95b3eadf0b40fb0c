// EAN-13 barcodes: the scanner's normalisation, the colour slot a code carries, and the in-house
// scheme that gives every garment SKU its code (the check digit itself is in values.hpp).
//
// In-house garment codes (all begin with "2", the in-store range, so they never clash with
// retail GS1 codes):
//   digit 1      "2"
//   digit 2      kind and origin: production Sri Lanka 1, Bangladesh 2; samples 3..8 (see
//                origins.hpp); fabric rolls use 9 and their own layout
//   digits 3-9   the style's 7-digit serial (unique across buyers, never reused)
//   digits 10-11 the colour slot, 01..96
//   digit 12     the size index, XXS 0 .. XXXXXL 9
//   digit 13     the EAN-13 check digit
// Renaming a colour slot never changes a code: the slot number, not the name, is in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenor::domain {

/// A scanned or typed code as the scanner sends it: keeps the digits, puts back a leading "0" that
/// a 12-digit scan lost when that gives a valid EAN-13; nothing when the result is not valid.
std::optional<std::string> normalize_barcode(std::string_view text);

/// The colour slot carried in digits 10-11 of a 13-digit code; 0 when there is none (not 13
/// digits, or 00, 97..99). The check digit is not tested.
int barcode_colour_slot(std::string_view barcode);

/// The parts of an in-house garment code.
struct GarmentEanParts {
    char kind_digit = '0';      // digit 2
    std::uint32_t style_serial = 0;  // 1..9'999'999
    int colour_slot = 0;        // 1..96
    int size_index = 0;         // 0..9
};

inline constexpr std::uint32_t kMaxStyleSerial = 9'999'999;

/// Composes the 13-digit code of those parts. Throws std::invalid_argument when a part is out of
/// range (kind digit 1..8, serial 1..kMaxStyleSerial, slot 1..96, size 0..9).
std::string compose_garment_ean(const GarmentEanParts& parts);

/// Reads a valid in-house garment code back into its parts; nothing for any other code.
std::optional<GarmentEanParts> parse_garment_ean(std::string_view barcode);

}  // namespace quenor::domain
