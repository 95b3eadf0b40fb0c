/*
 * Checks the garment code helpers: looking up an origin by country name, the code digits each
 * origin reserves, the size scale index, style code normalization and the shipment reference
 * format.
 */
#include "domain/catalogue/garment_codes.hpp"
#include "domain/catalogue/values.hpp"

#include <gtest/gtest.h>

using namespace quenor::domain;

TEST(GarmentCodes, FindsOriginsByName) {
    struct Case { const char* name; const char* code; };
    // Lookup trims the name and ignores case but keeps inner spacing, so "SriLanka" returns null,
    // as do unlisted countries and the empty name.
    const Case cases[] = {
        {"Sri Lanka", "SL"}, {" bangladesh ", "BD"}, {"SRI LANKA", "SL"},
        {"Canada", nullptr}, {"", nullptr}, {"SriLanka", nullptr},
    };
    for (const auto& c : cases) {
        const Origin* o = find_origin(c.name);
        if (!c.code) { EXPECT_EQ(nullptr, o) << c.name; continue; }
        ASSERT_NE(nullptr, o) << c.name;
        EXPECT_EQ(c.code, o->code) << c.name;
    }
}

TEST(GarmentCodes, OriginsHaveDistinctCodeDigits) {
    const Origin* sl = find_origin("Sri Lanka");
    const Origin* bd = find_origin("Bangladesh");
    EXPECT_NE(sl->production_digit, bd->production_digit);
    // The two production digits differ, and neither equals any of the three sample digits of
    // either origin, sample_digit_first through sample_digit_first plus 2.
    for (const Origin* o : {sl, bd})
        for (int stage = 0; stage < 3; ++stage) {
            EXPECT_NE(sl->production_digit, o->sample_digit_first + stage);
            EXPECT_NE(bd->production_digit, o->sample_digit_first + stage);
        }
}

TEST(GarmentCodes, SizeIndexFollowsDisplayOrder) {
    struct Case { const char* label; std::optional<int> index; };
    const Case cases[] = {{"XXS", 0}, {"XS", 1},      {"S", 2},           {"M", 3},
                          {"XL", 5},  {"XXXXXL", 9}, {"XXXXXXL", std::nullopt},
                          {"", std::nullopt}, {"Medium", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(c.index, size_index(c.label)) << c.label;
}

TEST(GarmentCodes, NormalizesStyleCodes) {
    struct Case { const char* in; const char* want; };
    // Only letters and digits survive, upper-cased, so input made only of punctuation gives an
    // empty code.
    const Case cases[] = {{"h26-018 a", "H26018A"}, {"H26018", "H26018"}, {"H26 002", "H26002"},
                          {"  mc-010/", "MC010"},   {"", ""},             {"--", ""}};
    for (const auto& c : cases) EXPECT_EQ(c.want, normalize_style(c.in)) << c.in;
}

TEST(GarmentCodes, FormatsShipmentReferences) {
    // The sequence is zero-padded to four digits but never cut, so 12345 keeps all five.
    EXPECT_EQ("SL-2026-0007", shipment_reference("SL", 2026, 7));
    EXPECT_EQ("BD-2027-0123", shipment_reference("BD", 2027, 123));
    EXPECT_EQ("SL-2026-12345", shipment_reference("SL", 2026, 12345));
}
