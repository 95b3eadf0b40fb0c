/*
 * Applies the colour rules for a style's numbered slots. Names are trimmed and compared without
 * case, and an incoming colour value is parsed as a plain name or a command. It decides whether
 * saving, renaming or deleting a slot's colour may go ahead. The functions take the slot's active
 * colours or usage counts as arguments and read no stored state. They return a decision or a
 * refusal sentence, and slot numbers are always shown with two digits.
 */
#include "domain/colour_rules.hpp"

#include <charconv>

#include "domain/ean13.hpp"

namespace quenor::domain {
namespace {

bool is_space(std::string_view s, std::size_t i, std::size_t* width) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return. Every other
    // byte of a multi-byte character is copied, not treated as space.
    if (c == ' ' || (c >= '\t' && c <= '\r')) { *width = 1; return true; }
    // U+00A0, which browsers treat as white space when they trim and collapse colour names.
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xA0) {
        *width = 2;
        return true;
    }
    return false;
}

// The whole view must be one integer with nothing trailing, so "3", "-3" and "0" parse while "3x",
// " 3" and "" do not.
std::optional<long long> whole_number(std::string_view s) {
    long long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

const SlotColour* find_slot(const std::vector<SlotColour>& active, int slot) {
    for (const auto& s : active)
        if (s.slot == slot) return &s;
    return nullptr;
}

const SlotColour* find_colour(const std::vector<SlotColour>& active, std::string_view key) {
    for (const auto& s : active)
        if (colour_key(s.colour) == key) return &s;
    return nullptr;
}

std::string holder_message(const SlotColour& holder) {
    return holder.colour + " already uses Slot " + slot_text(holder.slot) + ".";
}

}  // namespace

// Example: "  Navy \t Blue " gives "Navy Blue". Leading blanks are dropped because out is still
// empty, trailing blanks because a blank is written only before the next character, and each inner
// run becomes one blank.
std::string colour_display(std::string_view name) {
    std::string out;
    bool pending_blank = false;
    for (std::size_t i = 0; i < name.size();) {
        std::size_t width = 1;
        if (is_space(name, i, &width)) {
            pending_blank = !out.empty();
        } else {
            if (pending_blank) out.push_back(' ');
            pending_blank = false;
            out.push_back(name[i]);
        }
        i += width;
    }
    return out;
}

// Only ASCII A to Z are lowered; other bytes, including those of non-ASCII letters, stay as they
// are.
std::string colour_key(std::string_view name) {
    std::string key = colour_display(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

bool colour_slot_valid(long long slot) { return slot >= kMinColourSlot && slot <= kMaxColourSlot; }

// Pads to at least two digits: 3 gives "03" and 12 gives "12".
std::string slot_text(int slot) {
    std::string t = std::to_string(slot);
    return t.size() < 2 ? "0" + t : t;
}

std::optional<std::string> colour_name_problem(std::string_view display) {
    if (display.empty()) return "Enter Colour.";
    if (display.front() == '@') return "A colour name may not start with \"@\".";
    return std::nullopt;
}

// The command prefixes are tested on the raw value, before any trimming. Anything else is
// display-normalised and then checked as a plain colour name.
ColourArgument parse_colour_argument(std::string_view value) {
    if (value.starts_with(kRenameCommandPrefix)) {
        std::string name = colour_display(value.substr(kRenameCommandPrefix.size()));
        if (auto problem = colour_name_problem(name)) return ColourRefusal{*problem};
        return RenameCommand{std::move(name)};
    }
    if (value.starts_with(kManifestRemoveCommandPrefix)) {
        const std::string_view ops = value.substr(kManifestRemoveCommandPrefix.size());
        const auto bar1 = ops.find('|');
        // The second bar is searched for only after the first one, so "S1|2900000000421|3" gives
        // shipment "S1", the barcode and 3 pieces. Any further bar falls into the pieces text and
        // makes whole_number fail.
        const auto bar2 = bar1 == std::string_view::npos ? bar1 : ops.find('|', bar1 + 1);
        const ColourRefusal malformed{
            "The manifest removal needs a shipment id, a 13-digit barcode and a number of pieces "
            "of at least 1."};
        if (bar2 == std::string_view::npos) return malformed;
        ManifestRemoveCommand cmd;
        cmd.shipment_id = std::string(ops.substr(0, bar1));
        cmd.barcode = std::string(ops.substr(bar1 + 1, bar2 - bar1 - 1));
        const auto pieces = whole_number(ops.substr(bar2 + 1));
        // An empty shipment id, a barcode that fails ean13_valid, or a piece count that is
        // missing, not whole or below 1 all give the same refusal.
        if (cmd.shipment_id.empty() || !ean13_valid(cmd.barcode) || !pieces || *pieces < 1)
            return malformed;
        cmd.pieces = *pieces;
        return cmd;
    }
    std::string name = colour_display(value);
    // A name that starts with "@QUENOR_" but matched no known prefix is refused as a command.
    // Other names starting with "@" get the message from colour_name_problem.
    if (name.starts_with("@QUENOR_")) return ColourRefusal{"Unknown colour command."};
    if (auto problem = colour_name_problem(name)) return ColourRefusal{*problem};
    return PlainColour{std::move(name)};
}

// Cases are taken in order. If the slot holds the same colour by key, the result is Existing with
// the stored spelling. If the slot holds another colour, the save is refused. If the colour sits
// in a different slot, it is refused too. Otherwise the result is Create.
ColourSaveDecision decide_colour_save(const std::vector<SlotColour>& active, int slot,
                                      std::string_view colour, std::string_view style_code) {
    const std::string key = colour_key(colour);
    if (const SlotColour* held = find_slot(active, slot)) {
        if (colour_key(held->colour) == key)
            return {ColourSaveDecision::Kind::Existing, "", held->colour};
        return {ColourSaveDecision::Kind::Refuse,
                "Slot " + slot_text(slot) + " of " + std::string(style_code) + " already holds " +
                    held->colour + ". Use EDIT to rename it.",
                ""};
    }
    if (const SlotColour* holder = find_colour(active, key))
        return {ColourSaveDecision::Kind::Refuse, holder_message(*holder), ""};
    return {ColourSaveDecision::Kind::Create, "", ""};
}

std::optional<std::string> colour_rename_problem(const std::vector<SlotColour>& active, int slot,
                                                 std::string_view new_colour,
                                                 std::string_view style_code) {
    if (!find_slot(active, slot))
        return "Slot " + slot_text(slot) + " of " + std::string(style_code) + " has no colour.";
    const SlotColour* holder = find_colour(active, colour_key(new_colour));
    // A colour held by the same slot is allowed, so a rename that only changes case or spacing
    // passes.
    if (holder && holder->slot != slot) return holder_message(*holder);
    return std::nullopt;
}

// Example: 1 draft piece and 5 in stock give "Slot 03 Navy is still in use: 1 piece on an open
// draft, 5 pieces in stock. Clear it first." Counts of zero or less are left out, and all of them
// being zero means no problem.
std::optional<std::string> colour_delete_problem(int slot, std::string_view colour,
                                                 const SlotUsage& usage) {
    std::string where;
    const auto add = [&where](long long pieces, std::string_view place) {
        if (pieces <= 0) return;
        if (!where.empty()) where += ", ";
        where += std::to_string(pieces) + (pieces == 1 ? " piece " : " pieces ") + std::string(place);
    };
    add(usage.draft_pieces, "on an open draft");
    add(usage.unreceived_pieces, "not yet received from a confirmed shipment");
    add(usage.stock_pieces, "in stock");
    if (where.empty()) return std::nullopt;
    return "Slot " + slot_text(slot) + " " + std::string(colour) + " is still in use: " + where +
           ". Clear it first.";
}

}  // namespace quenor::domain
