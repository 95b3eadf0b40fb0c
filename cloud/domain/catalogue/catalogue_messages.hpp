// The sentences of the catalogue: registered styles, sizes, colour names and colour slots (codes
// QN3xx, as the shipments' are; the style registry import's are in registry_messages.hpp).
// Listed in all_messages() (rpc/messages.cpp) through catalogue_messages().
#pragma once

#include <vector>

#include "core/messages.hpp"

namespace quenor {
namespace msg {
// Refusals
inline constexpr Message kSkuSlotDeleted{"QN305",
                                         "Barcode {barcode} belongs to Slot {slot} of {style}, whose colour was "
                                         "deleted. Save the colour again before adding it."};
// Placeholders in braces are filled by render from the fields that each caller passes.
inline constexpr Message kChooseStyle{"QN314", "Search and select a registered Style Number."};
inline constexpr Message kStyleNotRegistered{
    "QN315", "Style {style} is not registered for {origin}. Use REGISTER / SYNC STYLE first."};
// "01–96" is written out by hand and must change together with kMinColourSlot and kMaxColourSlot.
inline constexpr Message kSlotRange{"QN316", "Choose Colour Slot 01–96."};
inline constexpr Message kSlotHasNoColour{"QN317", "Slot {slot} of {style} has no colour."};
inline constexpr Message kSlotColourChanged{"QN318", "Slot {slot} of {style} is {colour}. Reload the colours."};
// The range named here matches the size index 0..9 in garment codes.
inline constexpr Message kUnknownSize{"QN319", "Choose a size from XXS to XXXXXL."};
inline constexpr Message kEnterColour{"QN320", "Enter Colour."};
inline constexpr Message kColourStartsWithAt{"QN321", "A colour name may not start with \"@\"."};
inline constexpr Message kColourStartsLikeFormula{
    "QN331", "A colour name may not start with \"=\", \"+\" or \"-\": spreadsheets read such a name as a formula."};
inline constexpr Message kColourDirectionControl{"QN332",
                                                 "A colour name may not contain text direction control characters."};
inline constexpr Message kStyleDirectionControl{"QN333",
                                                "A style code may not contain text direction control characters."};
inline constexpr Message kUnknownColourCommand{"QN322", "Unknown colour command."};
// Given by parse_colour_argument whenever the removal text is not "id|barcode|pieces" with a valid
// barcode and pieces of 1 or more.
inline constexpr Message kRemovalMalformed{
    "QN323", "The manifest removal needs a shipment id, a 13-digit barcode and a number of pieces of at least 1."};
// Given by decide_colour_save when the slot already holds a colour with another key.
inline constexpr Message kSlotHeld{"QN324", "Slot {slot} of {style} already holds {colour}. Use EDIT to rename it."};
inline constexpr Message kColourHasSlot{"QN325", "Colour {colour} already uses Slot {slot}."};
// {where} is the comma-joined list of pieces built by colour_delete_problem.
inline constexpr Message kSlotInUse{"QN326", "Slot {slot} {colour} is still in use: {where}. Clear it first."};

// Answers
inline constexpr Message kColourSaved{"QN340", "Colour {colour} saved in Slot {slot} of {style}."};
// Given when the same colour key is saved into its own slot again, showing the stored spelling.
inline constexpr Message kColourChosenAgain{"QN341", "Colour {colour} already holds Slot {slot} of {style}."};
inline constexpr Message kColourRenamed{
    "QN342", "Slot {slot} of {style} is now {colour} everywhere. Barcodes and quantities are unchanged."};
inline constexpr Message kColourDeleted{"QN343", "Colour deleted safely. Slot {slot} of {style} is free again."};
}  // namespace msg

// The pointers refer to the inline constexpr objects above, which live for the whole program. Each
// of the 21 messages declared above appears once, though not in declaration or code order.
inline std::vector<const Message*> catalogue_messages() {
    using namespace msg;
    return {&kChooseStyle,
            &kStyleNotRegistered,
            &kSlotRange,
            &kSlotHasNoColour,
            &kSlotColourChanged,
            &kSkuSlotDeleted,
            &kUnknownSize,
            &kEnterColour,
            &kColourStartsWithAt,
            &kColourStartsLikeFormula,
            &kColourDirectionControl,
            &kStyleDirectionControl,
            &kUnknownColourCommand,
            &kRemovalMalformed,
            &kSlotHeld,
            &kColourHasSlot,
            &kSlotInUse,
            &kColourSaved,
            &kColourChosenAgain,
            &kColourRenamed,
            &kColourDeleted};
}

}  // namespace quenor
