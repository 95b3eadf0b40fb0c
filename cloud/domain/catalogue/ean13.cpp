/*
 * Reads and builds 13-digit EAN codes. normalize_barcode cleans scanner input. compose_garment_ean
 * and parse_garment_ean write and read the in-house layout: "2", kind digit, 7-digit serial, slot,
 * size and check digit. barcode_colour_slot reads the slot alone and is shared by the parser.
 */
#include "domain/catalogue/ean13.hpp"

#include <stdexcept>

#include "domain/catalogue/values.hpp"

namespace quenor::domain {
namespace {

bool all_digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int digit(char c) { return c - '0'; }

}  // namespace

// Every non-digit is dropped, so blanks and dashes vanish. Twelve digits gain a leading "0" only
// when that makes a valid code; otherwise they are refused.
std::optional<std::string> normalize_barcode(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits.push_back(c);
    if (digits.size() == 12 && is_valid_ean13("0" + digits)) digits.insert(digits.begin(), '0');
    if (!is_valid_ean13(digits)) return std::nullopt;
    return digits;
}

int barcode_colour_slot(std::string_view barcode) {
    if (barcode.size() != 13 || !all_digits(barcode)) return 0;
    // Indices 9 and 10 are digits 10-11. For example, "07" there gives slot 7, and "00" or "97"
    // give 0.
    const int slot = digit(barcode[9]) * 10 + digit(barcode[10]);
    return slot >= 1 && slot <= 96 ? slot : 0;
}

std::string compose_garment_ean(const GarmentEanParts& p) {
    if (p.kind_digit < '1' || p.kind_digit > '8')
        throw std::invalid_argument("garment EAN: kind digit must be 1..8");
    if (p.style_serial < 1 || p.style_serial > kMaxStyleSerial)
        throw std::invalid_argument("garment EAN: style serial out of range");
    if (p.colour_slot < 1 || p.colour_slot > 96)
        throw std::invalid_argument("garment EAN: colour slot out of range");
    if (p.size_index < 0 || p.size_index > 9)
        throw std::invalid_argument("garment EAN: size index out of range");
    std::string code = "2";
    code.push_back(p.kind_digit);
    const std::string serial = std::to_string(p.style_serial);
    // Serial 42 becomes "0000042". The range check above keeps the serial at no more than 7
    // digits, so the padding count never goes below zero.
    code.append(7 - serial.size(), '0').append(serial);
    code.push_back(static_cast<char>('0' + p.colour_slot / 10));
    code.push_back(static_cast<char>('0' + p.colour_slot % 10));
    code.push_back(static_cast<char>('0' + p.size_index));
    // The check digit is worked out from the 12 digits built so far, then appended.
    code.push_back(static_cast<char>('0' + ean13_check_digit(code)));
    return code;
}

std::optional<GarmentEanParts> parse_garment_ean(std::string_view b) {
    if (!is_valid_ean13(std::string(b)) || b[0] != '2' || b[1] < '1' || b[1] > '8') return std::nullopt;
    GarmentEanParts p;
    p.kind_digit = b[1];
    // stoul cannot fail here, because is_valid_ean13 has already passed the code.
    p.style_serial = static_cast<std::uint32_t>(std::stoul(std::string(b.substr(2, 7))));
    p.colour_slot = barcode_colour_slot(b);
    p.size_index = digit(b[11]);
    // A serial of 0000000 or a slot of 00 or 97-99 makes it no garment code. Every size digit 0-9
    // is accepted.
    if (p.style_serial == 0 || p.colour_slot == 0) return std::nullopt;
    return p;
}

}  // namespace quenor::domain
