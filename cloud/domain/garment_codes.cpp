/*
 * Parses and formats the small garment values. Origin and size lookups trim blanks and compare
 * ASCII letters without regard to case against fixed tables, style codes are reduced to upper-case
 * letters and digits, and references are formatted from an origin code, year and sequence.
 */
#include "domain/garment_codes.hpp"

#include <array>
#include <cstdio>

namespace quenor::domain {
namespace {

constexpr std::array<Origin, 2> kOrigins{{
    {"Sri Lanka", "SL", '1', '3'},
    {"Bangladesh", "BD", '2', '6'},
}};

std::string_view trimmed(std::string_view s) {
    // Only space, tab, newline and carriage return count as blanks.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Only ASCII a-z change; other bytes, including UTF-8, compare exactly.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

}  // namespace

const Origin* find_origin(std::string_view name) {
    name = trimmed(name);
    for (const Origin& o : kOrigins)
        if (same_ignoring_case(name, o.name)) return &o;
    return nullptr;
}

std::optional<int> size_index(std::string_view label) {
    label = trimmed(label);
    // The result is the position in kSizes: " xl " gives 5.
    for (int i = 0; i < static_cast<int>(std::size(kSizes)); ++i)
        if (same_ignoring_case(label, kSizes[i])) return i;
    return std::nullopt;
}

std::string normalize_style(std::string_view code) {
    std::string key;
    for (char c : code) {
        c = upper(c);
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) key.push_back(c);
    }
    return key;
}

std::string shipment_reference(std::string_view origin_code, int year, long long sequence) {
    char tail[32];
    // %04 pads to at least four digits without cutting longer numbers: 7 gives "0007" and 12345
    // stays "12345".
    std::snprintf(tail, sizeof tail, "-%04d-%04lld", year, sequence);
    return std::string(origin_code) + tail;
}

}  // namespace quenor::domain
