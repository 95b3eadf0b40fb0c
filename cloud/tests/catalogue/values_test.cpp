#include "domain/catalogue/values.hpp"

#include <gtest/gtest.h>

namespace quenor::domain {

TEST(NormalizeStyle, KeepsUpperCaseLettersAndDigits) {
    const std::pair<const char*, const char*> cases[] = {
        {"H26018", "H26018"}, {"h26-018", "H26018"}, {" mc 010 ", "MC010"}, {"--", ""}, {"é1", "1"}};
    for (const auto& [in, want] : cases) EXPECT_EQ(normalize_style(in), want) << in;
}

TEST(ColourRules, DisplayCollapsesBlanksAndKeyIgnoresCase) {
    EXPECT_EQ(colour_display("  Dark   Navy \t Blue "), "Dark Navy Blue");
    EXPECT_EQ(colour_key(" WINE  red"), "wine red");
    EXPECT_EQ(colour_display(""), "");
}

TEST(Ean13, CheckDigitAndValidation) {
    EXPECT_EQ(ean13_check_digit("400638133393"), 1);
    EXPECT_TRUE(is_valid_ean13("4006381333931"));
    const char* refused[] = {"4006381333932", "400638133393", "40063813339310", "40063813339a1", ""};
    for (const char* c : refused) EXPECT_FALSE(is_valid_ean13(c)) << c;
}

TEST(Sizes, OrderedScale) {
    EXPECT_EQ(size_index("XXS"), 0);
    EXPECT_EQ(size_index("XXXXXL"), 9);
    EXPECT_EQ(size_index("xl"), std::nullopt);
    EXPECT_STREQ(size_name(3), "M");
}

TEST(Origins, CanonicalNamesOnly) {
    EXPECT_EQ(canonical_origin("sri  lanka"), "Sri Lanka");
    EXPECT_EQ(canonical_origin("BANGLADESH"), "Bangladesh");
    EXPECT_EQ(canonical_origin("India"), std::nullopt);
    EXPECT_EQ(origin_code("Bangladesh"), "BD");
}

TEST(Money, ParsesCentsAndRefusesOtherText) {
    const std::pair<const char*, long long> good[] = {{"12", 1200}, {"12.5", 1250}, {"0.07", 7}, {" 19.99 ", 1999}};
    for (const auto& [in, want] : good) EXPECT_EQ(parse_cents(in), want) << in;
    const char* bad[] = {"", "-1", "1.234", "12.", ".5", "abc", "1,50", "1e3"};
    for (const char* in : bad) EXPECT_EQ(parse_cents(in), std::nullopt) << in;
}

}  // namespace quenor::domain
