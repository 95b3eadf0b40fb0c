// The status rules of a fabric roll, one table per rule: which status each action allows, the
// status quantities give, and what a change of quantity does to a hold.
#include "domain/fabric/roll_status.hpp"

#include <cmath>
#include <gtest/gtest.h>

#include "domain/catalogue/values.hpp"
#include "domain/fabric/fabric_lots.hpp"

namespace quenor::domain {

// action_refusal gives nullptr when an action is allowed, or else a pointer to one Message;
// EXPECT_EQ compares pointers, so the exact message object must match.
TEST(RollStatus, EachActionIsAllowedOrRefusedByStatus) {
    const char* statuses[] = {"in_stock", "part_used", "used_up", "reserved", "quarantine"};
    struct Row {
        RollAction action;
        const Message* by_status[5];  // in the order of `statuses`; nullptr = allowed
    };
    const Message* ok = nullptr;
    const Message* used_up = &msg::kFabricRollUsedUp;
    const Message* quarantined = &msg::kFabricRollQuarantined;
    const Message* held = &msg::kFabricRollAlreadyHeld;
    const Message* not_held = &msg::kFabricRollNotHeld;
    // Read across a row: Release on in_stock gives not_held, and Quarantine on a roll already in
    // quarantine gives held.
    const Row table[] = {
        {RollAction::Use, {ok, ok, used_up, ok, quarantined}},
        {RollAction::AssignStyle, {ok, ok, ok, ok, ok}},
        {RollAction::Move, {ok, ok, ok, ok, ok}},
        {RollAction::Adjust, {ok, ok, ok, ok, ok}},
        {RollAction::Reserve, {ok, ok, used_up, held, quarantined}},
        {RollAction::Quarantine, {ok, ok, used_up, ok, held}},
        {RollAction::Release, {not_held, not_held, not_held, ok, ok}},
    };
    for (const auto& row : table)
        for (int s = 0; s < 5; ++s)
            EXPECT_EQ(action_refusal(row.action, statuses[s]), row.by_status[s])
                << "action " << static_cast<int>(row.action) << " on " << statuses[s];
}

// derived_status looks only at the quantities; status_after_quantity keeps a reserved or
// quarantine hold while any fabric remains and otherwise returns the derived status.
TEST(RollStatus, QuantitiesGiveTheStatusAndHoldsStayWhileFabricIsLeft) {
    struct Case {
        const char* current;
        std::int64_t initial, remaining;
        const char* derived;
        const char* after;
    };
    // Example: reserved with 30 of 50 left derives part_used but stays reserved, while reserved
    // with 0 left becomes used_up.
    const Case cases[] = {
        {"in_stock", 50, 50, "in_stock", "in_stock"},
        {"in_stock", 50, 40, "part_used", "part_used"},
        {"part_used", 50, 0, "used_up", "used_up"},
        {"used_up", 50, 20, "part_used", "part_used"},  // a correction brings a roll back
        {"part_used", 50, 60, "in_stock", "in_stock"},  // a correction may go above the initial
        {"reserved", 50, 30, "part_used", "reserved"},
        {"quarantine", 50, 50, "in_stock", "quarantine"},
        {"reserved", 50, 0, "used_up", "used_up"},  // a hold ends when nothing is left
        {"quarantine", 50, 0, "used_up", "used_up"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(derived_status(c.initial, c.remaining), c.derived) << c.current << " " << c.remaining;
        EXPECT_EQ(status_after_quantity(c.current, c.initial, c.remaining), c.after) << c.current << " " << c.remaining;
    }
}

TEST(RollStatus, QuantitiesAreKeptExactlyAndRefusedOutsideTheirRange) {
    // to_micro returns an optional count of millionths: 52.4 becomes 52,400,000.
    EXPECT_EQ(to_micro(52.4), 52'400'000);
    // The sums are whole numbers, so 52,400,000 − 10,100,000 = 42,300,000 comes out exact, with no
    // floating-point rounding.
    EXPECT_EQ(*to_micro(52.4) - *to_micro(10.1), *to_micro(42.3)) << "usage adds up exactly";
    // qty_text drops trailing zeros, giving "42.3", "0" and "12.125".
    EXPECT_EQ(qty_text(*to_micro(42.3)), "42.3");
    EXPECT_EQ(qty_text(0), "0");
    EXPECT_EQ(qty_text(*to_micro(12.125)), "12.125");
    EXPECT_EQ(from_micro(*to_micro(49.8)), 49.8);
    // A negative amount, anything above kMaxRollQty, NaN and infinity each give an empty optional.
    for (double bad : {-0.5, kMaxRollQty + 1, std::nan(""), 1.0 / 0.0}) EXPECT_FALSE(to_micro(bad)) << bad;
}

TEST(RollStatus, RollCodesAreTwentyNineThenTheSerialThenTheCheckDigit) {
    // The first twelve digits are 29 followed by the serial padded to ten digits, so
    // kMaxRollSerial is 9999999999; the thirteenth digit is the check digit, which is_valid_ean13
    // confirms.
    const std::pair<std::int64_t, std::string> cases[] = {
        {1, "290000000001"}, {1234567890, "291234567890"}, {kMaxRollSerial, "299999999999"}};
    for (const auto& [serial, twelve] : cases) {
        const std::string code = fabric_roll_ean(serial);
        EXPECT_EQ(code.substr(0, 12), twelve);
        EXPECT_TRUE(is_valid_ean13(code)) << code;
    }
    // A serial of 0, or one past kMaxRollSerial, throws invalid_argument instead of returning a
    // code.
    EXPECT_THROW(fabric_roll_ean(0), std::invalid_argument);
    EXPECT_THROW(fabric_roll_ean(kMaxRollSerial + 1), std::invalid_argument);
}

}  // namespace quenor::domain
