/*
 * Tests origin lookup by name, the messages that refuse an origin, and that codes and digits are
 * distinct across all_origins. Lookup ignores letter case, surrounding blanks and repeated inner
 * blanks.
 */
#include "domain/identity/origins.hpp"

#include <gtest/gtest.h>
#include <set>

#include "core/api_error.hpp"

using namespace quenor;
using namespace quenor::domain;

TEST(Origins, FoundByNameInAnyLetterCaseAndBlanks) {
    struct Case {
        const char* name;
        const char* code;
        const char* canonical;
    };
    // "sri  lanka" matches but "SriLanka" does not, so inner blanks are collapsed, not removed.
    const Case cases[] = {
        {"Sri Lanka", "SL", "Sri Lanka"},   {" bangladesh ", "BD", "Bangladesh"},
        {"SRI LANKA", "SL", "Sri Lanka"},   {"sri  lanka", "SL", "Sri Lanka"},
        {"BANGLADESH", "BD", "Bangladesh"}, {"Canada", nullptr, nullptr},
        {"India", nullptr, nullptr},        {"", nullptr, nullptr},
        {"SriLanka", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const Origin* o = find_origin(c.name);
        if (!c.code) {
            EXPECT_EQ(nullptr, o) << c.name;
            EXPECT_EQ(canonical_origin(c.name), std::nullopt) << c.name;
            continue;
        }
        ASSERT_NE(nullptr, o) << c.name;
        EXPECT_EQ(c.code, o->code) << c.name;
        EXPECT_EQ(canonical_origin(c.name), c.canonical) << c.name;
    }
}

// An unknown origin has no code to fall back on: it is refused by name.
TEST(Origins, AnEmptyOrUnknownOriginIsRefusedByName) {
    EXPECT_EQ(require_origin(" bangladesh ").code, "BD");
    try {
        require_origin("India");
        FAIL() << "India was accepted";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.message(), "There are no shipments from India. Choose Sri Lanka or Bangladesh.");
    }
    // A name of only blanks counts as empty and gets the choose-first message instead of the
    // no-shipments one.
    try {
        require_origin("  ");
        FAIL() << "an empty origin was accepted";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.message(), "Choose Sri Lanka or Bangladesh first.");
    }
}

// Each origin's production digit and its three sample digits, sample_digit_first plus 0, 1 and 2,
// must not repeat across origins.
TEST(Origins, HaveDistinctCodesAndCodeDigits) {
    std::set<std::string_view> codes;
    std::set<char> digits;
    for (const Origin& o : all_origins()) {
        EXPECT_TRUE(codes.insert(o.code).second) << o.name;
        EXPECT_TRUE(digits.insert(o.production_digit).second) << o.name;
        for (int stage = 0; stage < 3; ++stage)
            EXPECT_TRUE(digits.insert(static_cast<char>(o.sample_digit_first + stage)).second)
                << o.name << " stage " << stage;
    }
}
