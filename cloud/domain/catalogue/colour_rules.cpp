/*
 * Reads the colour argument of the colour-save function and judges colour changes against a
 * style's active slots, without touching the store. parse_colour_argument picks one of four
 * results by exact prefix: a rename, a manifest removal, a plain colour or a refusal.
 * decide_colour_save, colour_rename_problem and colour_delete_problem take the active slots or
 * usage the caller has already read. Colours are compared only by colour_key, so two spellings
 * with the same key count as one colour. Refusals come back as a ColourRefusal holding the message
 * code and the rendered text, and the caller turns them into errors.
 */
#include "domain/catalogue/colour_rules.hpp"

#include <charconv>

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "domain/catalogue/catalogue_messages.hpp"
#include "domain/catalogue/ean13.hpp"
#include "domain/catalogue/values.hpp"

namespace quenor::domain {
namespace {

// from_chars takes no leading blank or "+", so " 3" and "+3" give nothing. The whole text must be
// used up, so "3x" gives nothing, and a value past long long (errc::result_out_of_range) gives
// nothing. "-2" parses, and callers refuse it.
std::optional<long long> whole_number(std::string_view s) {
    long long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

// Linear search. The pointer points into `active`, so it is valid only while that vector lives.
const SlotColour* find_slot(const std::vector<SlotColour>& active, int slot) {
    for (const auto& s : active)
        if (s.slot == slot) return &s;
    return nullptr;
}

// `key` must already be a colour_key. Each stored colour is keyed here before it is compared.
const SlotColour* find_colour(const std::vector<SlotColour>& active, std::string_view key) {
    for (const auto& s : active)
        if (colour_key(s.colour) == key) return &s;
    return nullptr;
}

// Messages without placeholders are rendered with the empty default fields.
ColourRefusal refusal(const Message& m, Fields fields = {}) { return {m.code, render(m, fields)}; }

ColourRefusal holder_refusal(const SlotColour& holder) {
    return refusal(msg::kColourHasSlot, {{"colour", holder.colour}, {"slot", slot_text(holder.slot)}});
}

}  // namespace

// Takes long long so that a value too large for int is refused before require_slot narrows it.
bool colour_slot_valid(long long slot) { return slot >= kMinColourSlot && slot <= kMaxColourSlot; }

// Pads one digit with a leading zero: 7 gives "07", and 12 and 96 stay as they are.
std::string slot_text(int slot) {
    std::string t = std::to_string(slot);
    return t.size() < 2 ? "0" + t : t;
}

std::optional<ColourRefusal> colour_name_problem(std::string_view display) {
    // The empty check must come first, because front() below needs at least one character.
    if (display.empty()) return refusal(msg::kEnterColour);
    if (display.front() == '@') return refusal(msg::kColourStartsWithAt);
    // A manifest CSV cell that starts so is a formula to a spreadsheet program.
    if (display.front() == '=' || display.front() == '+' || display.front() == '-')
        return refusal(msg::kColourStartsLikeFormula);
    if (has_direction_control(display)) return refusal(msg::kColourDirectionControl);
    return std::nullopt;
}

// The rename prefix is tested before the manifest prefix, and both before plain names.
ColourArgument parse_colour_argument(std::string_view value) {
    if (value.starts_with(kRenameCommandPrefix)) {
        std::string name = colour_display(std::string(value.substr(kRenameCommandPrefix.size())));
        if (auto problem = colour_name_problem(name)) return *problem;
        return RenameCommand{std::move(name)};
    }
    if (value.starts_with(kManifestRemoveCommandPrefix)) {
        const std::string_view ops = value.substr(kManifestRemoveCommandPrefix.size());
        const auto bar1 = ops.find('|');
        // When there is no first bar, the second search is skipped, because searching from npos +
        // 1 would wrap around to 0.
        const auto bar2 = bar1 == std::string_view::npos ? bar1 : ops.find('|', bar1 + 1);
        // Built before the split is checked, so every malformed branch below returns the same
        // refusal.
        const ColourRefusal malformed = refusal(msg::kRemovalMalformed);
        // "id|barcode|3" has two bars and goes on; "id|3" has one and is refused. Text after a
        // third bar stays in the pieces part and fails whole_number.
        if (bar2 == std::string_view::npos) return malformed;
        ManifestRemoveCommand cmd;
        cmd.shipment_id = std::string(ops.substr(0, bar1));
        cmd.barcode = std::string(ops.substr(bar1 + 1, bar2 - bar1 - 1));
        const auto pieces = whole_number(ops.substr(bar2 + 1));
        // The barcode is not normalised here, so it must already be a valid 13-digit EAN-13. A
        // pieces count of 0 or less is refused.
        if (cmd.shipment_id.empty() || !is_valid_ean13(cmd.barcode) || !pieces || *pieces < 1)
            return malformed;
        cmd.pieces = *pieces;
        return cmd;
    }
    std::string name = colour_display(std::string(value));
    // Any other "@QUENOR_" value counts as an unknown command, not a name. Other names starting
    // with "@" reach colour_name_problem and get kColourStartsWithAt.
    if (name.starts_with("@QUENOR_")) return refusal(msg::kUnknownColourCommand);
    if (auto problem = colour_name_problem(name)) return *problem;
    return PlainColour{std::move(name)};
}

// The slot is checked before the colour. When the slot holds a different colour and the new colour
// also holds another slot, the slot refusal wins.
ColourSaveDecision decide_colour_save(const std::vector<SlotColour>& active, int slot,
                                      std::string_view colour, std::string_view style_code) {
    const std::string key = colour_key(std::string(colour));
    if (const SlotColour* held = find_slot(active, slot)) {
        if (colour_key(held->colour) == key)
            return {ColourSaveDecision::Kind::Existing, {}, held->colour};
        return {ColourSaveDecision::Kind::Refuse,
                refusal(msg::kSlotHeld, {{"slot", slot_text(slot)},
                                         {"style", std::string(style_code)},
                                         {"colour", held->colour}}),
                ""};
    }
    // The slot is free here, so any holder found is in another slot.
    if (const SlotColour* holder = find_colour(active, key))
        return {ColourSaveDecision::Kind::Refuse, holder_refusal(*holder), ""};
    return {ColourSaveDecision::Kind::Create, {}, ""};
}

// A holder in the same slot is allowed, so a slot can be renamed to another spelling with the same
// key.
std::optional<ColourRefusal> colour_rename_problem(const std::vector<SlotColour>& active, int slot,
                                                 std::string_view new_colour,
                                                 std::string_view style_code) {
    if (!find_slot(active, slot))
        return refusal(msg::kSlotHasNoColour,
                       {{"slot", slot_text(slot)}, {"style", std::string(style_code)}});
    const SlotColour* holder = find_colour(active, colour_key(std::string(new_colour)));
    if (holder && holder->slot != slot) return holder_refusal(*holder);
    return std::nullopt;
}

// The parts keep a fixed order: draft, unreceived, stock. For example, draft 1, unreceived 0 and
// stock 5 give "1 piece on an open draft, 5 pieces in stock".
std::optional<ColourRefusal> colour_delete_problem(int slot, std::string_view colour,
                                                 const SlotUsage& usage) {
    std::string where;
    const auto add = [&where](long long pieces, std::string_view place) {
        // A count of zero or less adds nothing, so usage that is all zero lets the delete go
        // ahead.
        if (pieces <= 0) return;
        if (!where.empty()) where += ", ";
        where += std::to_string(pieces) + (pieces == 1 ? " piece " : " pieces ") + std::string(place);
    };
    add(usage.draft_pieces, "on an open draft");
    add(usage.unreceived_pieces, "not yet received from a confirmed shipment");
    add(usage.stock_pieces, "in stock");
    if (where.empty()) return std::nullopt;
    return refusal(msg::kSlotInUse,
                   {{"slot", slot_text(slot)}, {"colour", std::string(colour)}, {"where", where}});
}

}  // namespace quenor::domain
