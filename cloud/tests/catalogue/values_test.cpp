/*
 * Checks the catalogue's value helpers: style code and colour name normalization, control
 * character detection, the EAN-13 check digit, the size scale with its SQL rank, and money parsed
 * into cents. Two tests read JSON tables shared with the page's tests, so the cloud and the page
 * show and compare colour names and list sizes alike.
 */
#include "domain/catalogue/values.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "store/db.hpp"
#include "store/migrate.hpp"
#include "support/test_cloud.hpp"

namespace quenor::domain {

TEST(NormalizeStyle, KeepsUpperCaseLettersAndDigits) {
    const std::pair<const char*, const char*> cases[] = {
        {"H26018", "H26018"}, {"h26-018", "H26018"}, {" mc 010 ", "MC010"}, {"--", ""},      {"é1", "1"},
        {"h26-018 a", "H26018A"}, {"H26 002", "H26002"}, {"  mc-010/", "MC010"}, {"", ""}};
    for (const auto& [in, want] : cases) EXPECT_EQ(normalize_style(in), want) << in;
}

TEST(ColourNames, DisplayCollapsesBlanksAndKeyIgnoresCase) {
    struct Case { const char* in; const char* display; const char* key; };
    const Case cases[] = {
        {"  Dark   Navy \t Blue ", "Dark Navy Blue", "dark navy blue"},
        {" WINE  red", "WINE red", "wine red"},
        {"  Navy \t Blue\n", "Navy Blue", "navy blue"},
        {"navy blue", "navy blue", "navy blue"},
        {" \t ", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(colour_display(c.in), c.display) << c.in;
        EXPECT_EQ(colour_key(c.in), c.key) << c.in;
    }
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
    // Paragraph separator, vertical tab, form feed, narrow and medium spaces, Ogham space and hair
    // space all count as white space: the outer ones are trimmed and the inner run becomes one
    // space.
    EXPECT_EQ("A B", colour_display("\u2029A\x0B\x0C\u202F\u205F\u1680B\u200A"));
}

TEST(ControlCharacters, FoundAnywhereInTheText) {
    // Built with an explicit length, because a literal would end at the NUL.
    const std::string nul("Navy\0", 5);
    // Tab, DEL and the C1 control U+0085 all count as control characters, while no-break space and
    // zero-width space do not.
    for (const std::string& text : {nul, std::string("\tNavy"), std::string("Na\x7Fvy"), std::string("Navy\xC2\x85")})
        EXPECT_TRUE(has_control_character(text)) << text;
    for (const char* text : {"Navy", "", "Crème", "Olive\u200BGreen", "Sky\u00A0Blue"})
        EXPECT_FALSE(has_control_character(text)) << text;
}

TEST(Ean13, CheckDigitAndValidation) {
    // With weights 1 and 3 alternating over the twelve digits, 400638133393 sums to 89, and 10
    // minus its last digit 9 gives check digit 1.
    EXPECT_EQ(ean13_check_digit("400638133393"), 1);
    struct Case { const char* text; bool valid; };
    // Wrong length, a non-digit and a leading blank are all refused; nothing is trimmed here,
    // unlike in normalize_barcode.
    const Case cases[] = {
        {"4006381333931", true},   {"0036000291452", true},   {"4006381333932", false},
        {"400638133393", false},   {"40063813339310", false}, {"40063813339a1", false},
        {"", false},               {" 4006381333931", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_ean13(c.text), c.valid) << c.text;
}

TEST(Sizes, IndexFollowsDisplayOrder) {
    struct Case { const char* label; std::optional<int> index; };
    // Labels are matched exactly and case-sensitively, so "xl" has no index.
    const Case cases[] = {{"XXS", 0}, {"XS", 1}, {"S", 2}, {"M", 3}, {"XL", 5}, {"XXXXXL", 9},
                          {"XXXXXXL", std::nullopt}, {"xl", std::nullopt}, {"", std::nullopt},
                          {"Medium", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(size_index(c.label), c.index) << c.label;
    ASSERT_EQ(all_sizes().size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(size_name(i), all_sizes()[i]);
    EXPECT_STREQ(size_name(3), "M");
    // An index past the scale gives an empty string rather than failing.
    EXPECT_STREQ(size_name(10), "");
}

// The scale of the table the page's tests read too: the same sizes in the same order.
TEST(Sizes, ScaleIsThatOfTheSharedTable) {
    std::ifstream file(QUENOR_TESTDATA_DIR "/sizes.json");
    ASSERT_TRUE(file) << "testdata/sizes.json";
    const auto scale = nlohmann::json::parse(file)["scale"].get<std::vector<std::string>>();
    EXPECT_EQ(scale, all_sizes());
    for (std::size_t i = 0; i < scale.size(); ++i) EXPECT_EQ(size_index(scale[i]), static_cast<int>(i)) << scale[i];
}

// The SQL rank orders rows as the sizes are shown, whatever order they were stored in.
TEST(Sizes, SqlRankOrdersByDisplayOrder) {
    quenor::testing::ScratchDatabase scratch;  // on the engine the tests run on
    {
        // The database is closed at the end of this block, before scratch goes out of scope.
        store::Database db(scratch.location());
        store::migrate(db.connection());  // brings the functions PostgreSQL lacks
        db.connection().exec_script("CREATE TABLE t (size TEXT); INSERT INTO t VALUES ('XL'), ('XXS'), ('M'), ('XXXXXL'), ('S');");
        store::Tx tx(db.connection(), store::TxMode::Read);
        std::vector<std::string> got;
        // size_rank_sql takes an SQL expression, a column name or a quoted literal, and returns an
        // expression to sort or compare by.
        for (const auto& r : tx.query("SELECT size FROM t ORDER BY " + size_rank_sql("size"))) got.push_back(r.text("size"));
        EXPECT_EQ(got, (std::vector<std::string>{"XXS", "S", "M", "XL", "XXXXXL"}));
        // The comparison yields 1 for true, showing that XS ranks below S.
        EXPECT_EQ(tx.query_one("SELECT " + size_rank_sql("'XS'") + " < " + size_rank_sql("'S'") + " AS below")
                      ->integer("below"),
                  1);
    }
}

TEST(Money, ParsesCentsAndRefusesOtherText) {
    // After trimming, whole amounts and amounts with one or two decimals are accepted, so 12.5
    // gives 1250 cents.
    const std::pair<const char*, long long> good[] = {{"12", 1200}, {"12.5", 1250}, {"0.07", 7}, {" 19.99 ", 1999}};
    for (const auto& [in, want] : good) EXPECT_EQ(parse_cents(in), want) << in;
    // Refused: the empty string, a sign, three decimals, a bare point at either end, a comma as
    // decimal mark and an exponent.
    const char* bad[] = {"", "-1", "1.234", "12.", ".5", "abc", "1,50", "1e3"};
    for (const char* in : bad) EXPECT_EQ(parse_cents(in), std::nullopt) << in;
}

}  // namespace quenor::domain
