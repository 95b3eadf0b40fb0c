// Value rules shared by every area: style codes, colour names, sizes, EAN-13, money (origins are
// in origins.hpp; the text helpers they are made with in core/text.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenor::domain {

// Upper case, letters and digits only: "h26-018" -> "H26018".
std::string normalize_style(const std::string& code);

// Trimmed, with each run of white space made one blank (how colours are stored and shown).
// White space and letter case are those of the page, for every Unicode character, so that the
// page and the cloud show and compare every colour name alike.
std::string colour_display(const std::string& colour);
// Lower case of colour_display (how colours are compared).
std::string colour_key(const std::string& colour);

// The sizes in display order, XXS=0 ... XXXXXL=9: the one list of sizes and their rank.
const std::vector<std::string>& all_sizes();
// The index of a size (exact spelling), or nullopt for an unknown size.
std::optional<int> size_index(const std::string& size);
const char* size_name(int index);  // "" outside 0..9
// An SQL expression ranking the size in `column` by display order (0 for an unknown size), for
// ORDER BY: instr('|XXS|XS|...|', '|' || column || '|').
std::string size_rank_sql(std::string_view column);
// The size's rank as stored beside it for list orders: 1 (XXS) to 10 (XXXXXL), 0 for an unknown
// size (the same order as size_rank_sql).
inline int size_rank(const std::string& size) { return size_index(size).value_or(-1) + 1; }

// EAN-13: the check digit of 12 data digits; whether 13 digits carry a valid check digit.
int ean13_check_digit(const std::string& twelve_digits);
bool is_valid_ean13(const std::string& code);

// Money text ("12", "12.5", "12.50") -> whole cents; nullopt when not a non-negative amount
// with at most two decimals.
std::optional<long long> parse_cents(const std::string& text);

}  // namespace quenor::domain
