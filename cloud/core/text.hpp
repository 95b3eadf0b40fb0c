// Text helpers every area uses: trimming, letter case, and the checks on what a text may hold.
// The page_ ones treat white space and letter case as the page's JavaScript does, for every
// Unicode character, so that the page and the cloud show and compare every name alike.
#pragma once

#include <string>
#include <string_view>

namespace quenor {

// Blanks, tabs and line breaks trimmed from both ends.
std::string trim(const std::string& text);

// A-Z made a-z; every other byte kept.
std::string lower_ascii(std::string text);

// Upper case, letters and digits only: "h26-018" -> "H26018" (how codes are kept).
std::string upper_letters_and_digits(const std::string& text);

// White space trimmed from both ends, and upper case, as the page's trim and toUpperCase give
// them (the full Unicode upper case, "ß" becomes "SS", without a language's special rules).
std::string page_trim(const std::string& text);
std::string page_upper(const std::string& text);

// Trimmed, with each run of white space made one blank, as the page's trim and /\s+/ give it.
std::string page_collapse_blanks(const std::string& text);
// page_collapse_blanks in the full Unicode lower case, final sigma included, as the page's
// toLowerCase gives it (how names are compared).
std::string page_compare_key(const std::string& text);

// Whether a text holds a control character (NUL, tab, line breaks, DEL, the C1 controls).
bool has_control_character(std::string_view text);
// Whether a text holds a text direction embedding, override or isolate (U+202A to U+202E, U+2066
// to U+2069), which make a name read differently from what it holds.
bool has_direction_control(std::string_view text);

}  // namespace quenor
