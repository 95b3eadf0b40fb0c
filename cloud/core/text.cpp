/*
 * Normalizes user text in two ways. Byte-level helpers work on ASCII only. Unicode-aware helpers
 * convert UTF-8 into ICU strings so that white space, case and trimming match what the page's
 * JavaScript does. The page_ functions share is_page_white_space and collapsed, and two checks
 * scan text for characters it should not carry.
 */
#include "core/text.hpp"

#include <cctype>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace quenor {

std::string trim(const std::string& text) {
    // Only space, tab, CR and LF count here; text that is all blank gives "".
    const auto b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1);
}

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string upper_letters_and_digits(const std::string& text) {
    std::string out;
    // The c < 128 test keeps the result ASCII whatever the C locale is: "ab-12é" gives "AB12".
    for (unsigned char c : text)
        if (std::isalnum(c) && c < 128) out += static_cast<char>(std::toupper(c));
    return out;
}

namespace {

// White space as the page's String.prototype.trim and /\s/ know it: the line terminators, tab,
// vertical tab, form feed, the byte order mark and every space separator (Zs). U+0085 and
// U+200B are not white space there, so they are not here either.
bool is_page_white_space(UChar32 c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0xFEFF:
        case 0x2028:
        case 0x2029: return true;
        default: return u_charType(c) == U_SPACE_SEPARATOR;
    }
}

icu::UnicodeString collapsed(const std::string& text) {
    const icu::UnicodeString in = icu::UnicodeString::fromUTF8(text);
    icu::UnicodeString out;
    // blank marks a pending run of white space. It is set only after some text has been written,
    // so leading white space vanishes, and a space is written only before the next character, so
    // trailing white space vanishes too: "  a \t b  " gives "a b".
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

std::string page_trim(const std::string& text) {
    const icu::UnicodeString in = icu::UnicodeString::fromUTF8(text);
    int32_t begin = 0, end = in.length();
    while (begin < end && is_page_white_space(in.char32At(begin))) begin = in.moveIndex32(begin, 1);
    while (end > begin && is_page_white_space(in.char32At(in.moveIndex32(end, -1)))) end = in.moveIndex32(end, -1);
    // moveIndex32 steps by whole code points in both directions, so a surrogate pair is never
    // split. On text that is all blank, begin and end meet and the result is "".
    return utf8(in.tempSubStringBetween(begin, end));
}

std::string page_upper(const std::string& text) {
    // The root locale gives language-neutral case mapping, whatever the process locale is.
    return utf8(icu::UnicodeString::fromUTF8(text).toUpper(icu::Locale::getRoot()));
}

std::string page_collapse_blanks(const std::string& text) { return utf8(collapsed(text)); }

// Blanks are collapsed and the text lowercased, so texts that differ only in blank runs or in case
// give the same key.
std::string page_compare_key(const std::string& text) { return utf8(collapsed(text).toLower(icu::Locale::getRoot())); }

bool has_control_character(std::string_view text) {
    const icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1))
        if (u_charType(s.char32At(i)) == U_CONTROL_CHAR) return true;
    return false;
}

bool has_direction_control(std::string_view text) {
    // In UTF-8: E2 80 AA..AE and E2 81 A6..A9.
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        // The bound i + 2 < size keeps all three bytes in range, and it skips text shorter than
        // three bytes entirely.
        if (static_cast<unsigned char>(text[i]) != 0xE2) continue;
        const auto second = static_cast<unsigned char>(text[i + 1]), third = static_cast<unsigned char>(text[i + 2]);
        if ((second == 0x80 && third >= 0xAA && third <= 0xAE) || (second == 0x81 && third >= 0xA6 && third <= 0xA9))
            return true;
    }
    return false;
}

}  // namespace quenor
