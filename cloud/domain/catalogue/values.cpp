#include "domain/catalogue/values.hpp"

#include <algorithm>
#include <cctype>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace quenor::domain {

namespace {
const char* kSizes[] = {"XXS", "XS", "S", "M", "L", "XL", "XXL", "XXXL", "XXXXL", "XXXXXL"};
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::string normalize_style(const std::string& code) {
    std::string out;
    for (unsigned char c : code)
        if (std::isalnum(c) && c < 128) out += static_cast<char>(std::toupper(c));
    return out;
}

namespace {

// White space as the page's String.prototype.trim and /\s/ know it: the line terminators, tab,
// vertical tab, form feed, the byte order mark and every space separator (Zs). U+0085 and
// U+200B are not white space there, so they are not here either.
bool is_page_white_space(UChar32 c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0xFEFF: case 0x2028: case 0x2029:
        return true;
    default:
        return u_charType(c) == U_SPACE_SEPARATOR;
    }
}

icu::UnicodeString display_of(const std::string& colour) {
    const icu::UnicodeString in = icu::UnicodeString::fromUTF8(colour);
    icu::UnicodeString out;
    bool blank = false;
    for (int32_t i = 0; i < in.length(); i = in.moveIndex32(i, 1)) {
        const UChar32 c = in.char32At(i);
        if (is_page_white_space(c)) {
            blank = !out.isEmpty();
            continue;
        }
        if (blank) out.append(static_cast<UChar>(' '));
        blank = false;
        out.append(c);
    }
    return out;
}

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace

std::string colour_display(const std::string& colour) { return utf8(display_of(colour)); }

// The full Unicode lower case without a language's special rules (final sigma included), as
// the page's toLowerCase gives it.
std::string colour_key(const std::string& colour) {
    return utf8(display_of(colour).toLower(icu::Locale::getRoot()));
}

bool has_control_character(std::string_view text) {
    const icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1))
        if (u_charType(s.char32At(i)) == U_CONTROL_CHAR) return true;
    return false;
}

bool has_direction_control(std::string_view text) {
    // In UTF-8: E2 80 AA..AE and E2 81 A6..A9.
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) != 0xE2) continue;
        const auto second = static_cast<unsigned char>(text[i + 1]), third = static_cast<unsigned char>(text[i + 2]);
        if ((second == 0x80 && third >= 0xAA && third <= 0xAE) || (second == 0x81 && third >= 0xA6 && third <= 0xA9))
            return true;
    }
    return false;
}

std::optional<int> size_index(const std::string& size) {
    for (int i = 0; i < 10; ++i)
        if (size == kSizes[i]) return i;
    return std::nullopt;
}

const char* size_name(int index) { return index >= 0 && index < 10 ? kSizes[index] : ""; }

const std::vector<std::string>& all_sizes() {
    static const std::vector<std::string> sizes(std::begin(kSizes), std::end(kSizes));
    return sizes;
}

std::string size_rank_sql(std::string_view column) {
    std::string bars = "|";
    for (const char* size : kSizes) bars += std::string(size) + "|";
    return "instr('" + bars + "', '|' || " + std::string(column) + " || '|')";
}

int ean13_check_digit(const std::string& d) {
    int sum = 0;
    for (int i = 0; i < 12; ++i) sum += (d[i] - '0') * (i % 2 ? 3 : 1);
    return (10 - sum % 10) % 10;
}

bool is_valid_ean13(const std::string& code) {
    if (code.size() != 13 || !std::all_of(code.begin(), code.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    return ean13_check_digit(code) == code[12] - '0';
}

std::optional<long long> parse_cents(const std::string& raw) {
    const std::string t = trim(raw);
    if (t.empty()) return std::nullopt;
    const auto dot = t.find('.');
    const std::string whole = t.substr(0, dot);
    const std::string frac = dot == std::string::npos ? "" : t.substr(dot + 1);
    auto digits = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
    };
    if (whole.empty() || whole.size() > 9 || !digits(whole) || frac.size() > 2 || !digits(frac) ||
        (dot != std::string::npos && frac.empty()))
        return std::nullopt;
    long long cents = std::stoll(whole) * 100;
    if (!frac.empty()) cents += std::stoll(frac) * (frac.size() == 1 ? 10 : 1);
    return cents;
}

}  // namespace quenor::domain
