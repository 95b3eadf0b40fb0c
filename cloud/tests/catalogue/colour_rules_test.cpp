/*
 * Checks the colour rules of the catalogue as pure functions over plain values. They cover which
 * slot numbers exist and how a typed colour argument splits into a plain name, a command or a
 * refusal. They also cover what saving, renaming or deleting a colour does, given the slots
 * already in use. No database is touched: each test builds the active slots as a vector and reads
 * the returned variant or decision.
 */
#include "domain/catalogue/colour_rules.hpp"
#include "domain/catalogue/values.hpp"

#include <gtest/gtest.h>

using namespace quenor::domain;

TEST(ColourRules, SlotsAreOneToNinetySixShownWithTwoDigits) {
    // Slots run from 1 to 96 inclusive, so 0, 97 and negatives fail while both ends pass.
    for (long long s : {0LL, 97LL, -1LL}) EXPECT_FALSE(colour_slot_valid(s)) << s;
    for (long long s : {1LL, 7LL, 96LL}) EXPECT_TRUE(colour_slot_valid(s)) << s;
    // Slot text pads to two digits, so 7 becomes "07"; this padded form is what the refusal
    // messages below quote.
    EXPECT_EQ("07", slot_text(7));
    EXPECT_EQ("96", slot_text(96));
}

TEST(ColourRules, ParsesPlainNamesAndCommands) {
    const auto plain = parse_colour_argument("  Navy   Blue ");
    ASSERT_TRUE(std::holds_alternative<PlainColour>(plain));
    EXPECT_EQ("Navy Blue", std::get<PlainColour>(plain).colour);

    // A command is recognized only by an exact, case-sensitive "@QUENOR_...@" prefix, and whatever
    // follows the second "@" is its argument.
    const auto rename = parse_colour_argument("@QUENOR_RENAME@Maroon");
    ASSERT_TRUE(std::holds_alternative<RenameCommand>(rename));
    EXPECT_EQ("Maroon", std::get<RenameCommand>(rename).new_colour);

    // A manifest removal carries shipment id, barcode and piece count separated by "|", and the
    // count comes back as an integer.
    const auto remove = parse_colour_argument("@QUENOR_MANIFEST_REMOVE@abc-123|4006381333931|12");
    ASSERT_TRUE(std::holds_alternative<ManifestRemoveCommand>(remove));
    const auto& cmd = std::get<ManifestRemoveCommand>(remove);
    EXPECT_EQ("abc-123", cmd.shipment_id);
    EXPECT_EQ("4006381333931", cmd.barcode);
    EXPECT_EQ(12, cmd.pieces);
}

TEST(ColourRules, RefusesMalformedColourArguments) {
    struct Case { const char* value; const char* message_start; };
    // The refusals fall into groups: a blank name (even after a rename prefix), an unknown command
    // word, and a name starting with "@", which is what a lowercase prefix is taken for. The rest
    // are manifest removals with a missing field, a barcode failing its check digit, or a count
    // that is not a positive whole number. Only the start of each message is compared.
    const Case cases[] = {
        {"", "Enter Colour."},
        {"   ", "Enter Colour."},
        {"@QUENOR_RENAME@  ", "Enter Colour."},
        {"@QUENOR_DELETE@x", "Unknown colour command."},
        {"@quenor_rename@Navy", "A colour name may not start"},
        {"@Navy", "A colour name may not start"},
        {"@QUENOR_MANIFEST_REMOVE@abc|4006381333931", "The manifest removal needs"},
        {"@QUENOR_MANIFEST_REMOVE@abc|4006381333932|1", "The manifest removal needs"},
        {"@QUENOR_MANIFEST_REMOVE@abc|4006381333931|0", "The manifest removal needs"},
        {"@QUENOR_MANIFEST_REMOVE@abc|4006381333931|-2", "The manifest removal needs"},
        {"@QUENOR_MANIFEST_REMOVE@abc|4006381333931|1.5", "The manifest removal needs"},
        {"@QUENOR_MANIFEST_REMOVE@|4006381333931|1", "The manifest removal needs"},
    };
    for (const auto& c : cases) {
        const auto arg = parse_colour_argument(c.value);
        ASSERT_TRUE(std::holds_alternative<ColourRefusal>(arg)) << c.value;
        EXPECT_TRUE(std::get<ColourRefusal>(arg).message.starts_with(c.message_start))
            << c.value << " -> " << std::get<ColourRefusal>(arg).message;
    }
}

TEST(ColourRules, DecidesWhatSavingIntoASlotDoes) {
    // Slot 1 holds Black and slot 7 holds Navy; typed names are matched against these without
    // regard to case.
    const std::vector<SlotColour> active{{1, "Black"}, {7, "Navy"}};
    using K = ColourSaveDecision::Kind;
    struct Case { int slot; const char* colour; K kind; const char* text; };
    const Case cases[] = {
        {12, "White", K::Create, ""},
        {7, "navy", K::Existing, "Navy"},  // the stored spelling wins
        {7, "Red", K::Refuse, "Slot 07 of H26018 already holds Navy. Use EDIT to rename it."},
        {12, "NAVY", K::Refuse, "Colour Navy already uses Slot 07."},
    };
    for (const auto& c : cases) {
        const auto d = decide_colour_save(active, c.slot, c.colour, "H26018");
        EXPECT_EQ(c.kind, d.kind) << c.slot << " " << c.colour;
        // Create and Refuse are both read through refusal.message, so a Create is expected to
        // carry an empty message, while Existing is read through the stored spelling.
        EXPECT_EQ(c.text, c.kind == K::Existing ? d.existing_colour : d.refusal.message) << c.colour;
    }
}

TEST(ColourRules, RenameNeedsAUsedSlotAndAFreeName) {
    const std::vector<SlotColour> active{{1, "Black"}, {7, "Navy"}};
    struct Case { int slot; const char* name; std::optional<std::string> problem; };
    // Renaming slot 7 to NAVY passes because the only clash would be with itself; slot 3 holds
    // nothing, and "navy" for slot 1 collides with slot 7.
    const Case cases[] = {
        {1, "White", std::nullopt},
        {7, "NAVY", std::nullopt},  // a new spelling of its own name
        {3, "White", "Slot 03 of H26018 has no colour."},
        {1, "navy", "Colour Navy already uses Slot 07."},
    };
    for (const auto& c : cases) {
        const auto refusal = colour_rename_problem(active, c.slot, c.name, "H26018");
        EXPECT_EQ(c.problem, refusal ? std::optional(refusal->message) : std::nullopt) << c.name;
    }
}

TEST(ColourRules, DeleteIsRefusedWhileTheSlotIsInUse) {
    // The three counts are pieces on open drafts, pieces not yet received from confirmed shipments
    // and pieces in stock; with all of them zero there is no problem.
    EXPECT_FALSE(colour_delete_problem(7, "Navy", {}));
    // Zero counts are left out of the message, and a count of one takes the singular "piece".
    EXPECT_EQ("Slot 07 Navy is still in use: 1 piece on an open draft. Clear it first.",
              colour_delete_problem(7, "Navy", {1, 0, 0})->message);
    EXPECT_EQ("Slot 07 Navy is still in use: 5 pieces not yet received from a confirmed shipment, "
              "2 pieces in stock. Clear it first.",
              colour_delete_problem(7, "Navy", {0, 5, 2})->message);
}
