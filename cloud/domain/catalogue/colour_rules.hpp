// Colour slots and the colour argument of the colour-save function (colour names are compared
// by colour_key and stored by colour_display, values.hpp).
//
// Every style has up to 96 numbered colour slots per buyer and origin. A slot holds at most one
// active colour, and a colour (by its key) holds at most one slot of a style. The colour-save
// function also carries two commands in its colour argument: a slot rename and an audited
// manifest removal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quenor::domain {

inline constexpr int kMinColourSlot = 1;
inline constexpr int kMaxColourSlot = 96;

bool colour_slot_valid(long long slot);

/// A slot as shown to users: two digits ("07").
std::string slot_text(int slot);

/// The colour argument of the colour-save function, told apart by its exact prefix.
inline constexpr std::string_view kRenameCommandPrefix = "@QUENOR_RENAME@";
inline constexpr std::string_view kManifestRemoveCommandPrefix = "@QUENOR_MANIFEST_REMOVE@";

struct PlainColour { std::string colour; };          // display form, not empty
struct RenameCommand { std::string new_colour; };    // display form, not empty
struct ManifestRemoveCommand {
    std::string shipment_id;
    std::string barcode;     // 13 digits
    long long pieces = 0;    // >= 1
};
struct ColourRefusal {
    std::string_view code;  // the catalogue code of the refusal
    std::string message;
};

using ColourArgument = std::variant<PlainColour, RenameCommand, ManifestRemoveCommand, ColourRefusal>;

/// Reads `p_colour`: a command when it starts with a command prefix, else a colour name.
/// Malformed commands, other "@" values and empty names give a ColourRefusal.
ColourArgument parse_colour_argument(std::string_view value);

/// The refusal of a colour name in display form, or nothing when it is acceptable.
std::optional<ColourRefusal> colour_name_problem(std::string_view display);

/// An active slot of a style: its number and its colour as stored.
struct SlotColour {
    int slot = 0;
    std::string colour;
};

/// What saving a colour into a slot does, given the style's active slots.
struct ColourSaveDecision {
    enum class Kind { Create, Existing, Refuse } kind = Kind::Refuse;
    ColourRefusal refusal;        // (Refuse)
    std::string existing_colour;  // the stored spelling (Existing)
};

ColourSaveDecision decide_colour_save(const std::vector<SlotColour>& active, int slot,
                                      std::string_view colour, std::string_view style_code);

/// The refusal of renaming `slot` to `new_colour`, or nothing when the rename may go ahead.
std::optional<ColourRefusal> colour_rename_problem(const std::vector<SlotColour>& active, int slot,
                                                 std::string_view new_colour,
                                                 std::string_view style_code);

/// What still holds a slot's garments; deletion is refused while any of it is above 0.
struct SlotUsage {
    long long draft_pieces = 0;       // on open drafts (production and sample)
    long long unreceived_pieces = 0;  // expected but not received on confirmed shipments
    long long stock_pieces = 0;       // on hand
};

/// The refusal of deleting a slot with that usage, or nothing when it may be freed.
std::optional<ColourRefusal> colour_delete_problem(int slot, std::string_view colour,
                                                 const SlotUsage& usage);

}  // namespace quenor::domain
