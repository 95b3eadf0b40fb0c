#include "domain/catalogue/values.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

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

// The table the page's tests read too: both sides must show and compare every name alike.
TEST(ColourRules, DisplayAndKeyAnswerLikeThePageForEveryNameOfTheSharedTable) {
    std::ifstream file(QUENOR_TESTDATA_DIR "/colour-keys.json");
    ASSERT_TRUE(file) << "testdata/colour-keys.json";
    const auto table = nlohmann::json::parse(file);
    ASSERT_FALSE(table["cases"].empty());
    for (const auto& c : table["cases"]) {
        const std::string input = c["input"];
        EXPECT_EQ(c["display"].get<std::string>(), colour_display(input)) << input;
        EXPECT_EQ(c["key"].get<std::string>(), colour_key(input)) << input;
    }
}

TEST(ColourRules, WhiteSpaceIsThePagesAndNoMore) {
    // U+0085 and U+200B are not white space for the page; U+180E has not been since Unicode 6.3.
    for (const char* kept : {"A\xC2\x85" "B", "A\u200BB", "A\u180EB"})
        EXPECT_EQ(kept, colour_display(kept));
    EXPECT_EQ("A B", colour_display("\u2029A\x0B\x0C\u202F\u205F\u1680B\u200A"));
}

TEST(ControlCharacters, FoundAnywhereInTheText) {
    const std::string nul("Navy\0", 5);
    for (const std::string& text : {nul, std::string("\tNavy"), std::string("Na\x7Fvy"), std::string("Navy\xC2\x85")})
        EXPECT_TRUE(has_control_character(text)) << text;
    for (const char* text : {"Navy", "", "Crème", "Olive\u200BGreen", "Sky\u00A0Blue"})
        EXPECT_FALSE(has_control_character(text)) << text;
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
