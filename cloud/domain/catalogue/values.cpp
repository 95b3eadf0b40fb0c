/*
 * Implements the shared value rules. Style and colour text are delegated to the core text helpers,
 * sizes come from one fixed ten-entry table, EAN-13 check digits are computed here, and money text
 * becomes whole cents.
 */
#include "domain/catalogue/values.hpp"

#include <algorithm>
#include <cctype>

#include "core/text.hpp"

namespace quenor::domain {

namespace {
// The order of this table is the display order. size_index, size_name, all_sizes and size_rank_sql
// all read it, and the hard-coded 10s match its length.
const char* kSizes[] = {"XXS", "XS", "S", "M", "L", "XL", "XXL", "XXXL", "XXXXL", "XXXXXL"};
}

std::string normalize_style(const std::string& code) { return upper_letters_and_digits(code); }

std::string colour_display(const std::string& colour) { return page_collapse_blanks(colour); }

std::string colour_key(const std::string& colour) { return page_compare_key(colour); }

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

// Builds instr('|XXS|XS|S|...|XXXXXL|', '|' || col || '|'). The bars stop "S" from matching inside
// "XS". The result is a character position, so it grows with display order without being 1 to 10.
// The column text is pasted in as written.
std::string size_rank_sql(std::string_view column) {
    std::string bars = "|";
    for (const char* size : kSizes) bars += std::string(size) + "|";
    return "instr('" + bars + "', '|' || " + std::string(column) + " || '|')";
}

int ean13_check_digit(const std::string& d) {
    int sum = 0;
    // Weights alternate 1 and 3 from the left. For "290000000042" the sum is 2 + 27 + 4 + 6 = 39,
    // so the check digit is (10 - 9) % 10 = 1.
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
    // Refused: "-1" and "1,5" (not digits), ".5" (no whole part), "12." (dot with no decimals),
    // "1.234" (three decimals). Nine whole digits at most keeps the result far inside long long.
    if (whole.empty() || whole.size() > 9 || !digits(whole) || frac.size() > 2 || !digits(frac) ||
        (dot != std::string::npos && frac.empty()))
        return std::nullopt;
    long long cents = std::stoll(whole) * 100;
    // A single decimal counts as tenths: "12.5" gives 1200 + 5 × 10 = 1250, and "12.05" gives
    // 1205.
    if (!frac.empty()) cents += std::stoll(frac) * (frac.size() == 1 ? 10 : 1);
    return cents;
}

}  // namespace quenor::domain
