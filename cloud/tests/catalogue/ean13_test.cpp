/*
 * Checks barcode handling. Scanner text is cleaned into a valid EAN-13 or refused, and the colour
 * slot is read from a fixed pair of digits. Garment codes built from kind, style serial, slot and
 * size must validate and parse back to the same parts. One test reads a JSON table shared with the
 * page's tests, so both sides normalize every listed code alike.
 */
#include "domain/catalogue/ean13.hpp"
#include "domain/catalogue/values.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

using namespace quenor::domain;

TEST(Ean13, NormalizesScannerInput) {
    struct Case { const char* input; std::optional<std::string> want; };
    // Blanks and dashes are dropped first; twelve digits are then tried with a leading zero and
    // kept only if that thirteen-digit form passes the check digit.
    const Case cases[] = {
        {"4006381333931", "4006381333931"},
        {"036000291452", "0036000291452"},     // 12-digit scan that lost its leading zero
        {"0360-0029 1452", "0036000291452"},   // blanks and dashes between groups
        {"4006381333932", std::nullopt},       // wrong check digit
        {"400638133393", std::nullopt},        // 12 digits whose zero-prefixed form is not valid
        {"40063813339310", std::nullopt},      // 14 digits
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(c.want, normalize_barcode(c.input)) << c.input;
}

// The table the page's tests read too: every code becomes the same EAN-13 and colour slot there.
TEST(Ean13, NormalizesEveryCodeOfTheSharedTableAsThePageDoes) {
    // QUENOR_TESTDATA_DIR is a string literal macro, joined to the file name by literal
    // concatenation.
    std::ifstream file(QUENOR_TESTDATA_DIR "/barcodes.json");
    ASSERT_TRUE(file) << "testdata/barcodes.json";
    const auto cases = nlohmann::json::parse(file)["cases"];
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        const std::string input = c["input"];
        const auto got = normalize_barcode(input);
        // A null barcode in the table means the input must be refused; otherwise the normalized
        // code is compared and, when one came back, its slot too.
        if (c["barcode"].is_null()) {
            EXPECT_EQ(std::nullopt, got) << input;
            continue;
        }
        EXPECT_EQ(c["barcode"].get<std::string>(), got) << input;
        if (got) EXPECT_EQ(c["slot"].get<int>(), barcode_colour_slot(*got)) << *got;
    }
}

TEST(Ean13, ReadsColourSlotFromDigits10And11) {
    struct Case { const char* barcode; int slot; };
    // The slot is the two digits at positions 10 and 11 counted from one, so 4006381333931 gives
    // 39 and 0036000291452 gives 14. A pair outside 1 to 96 (00 or 97), a non-digit or a
    // twelve-digit code gives 0.
    const Case cases[] = {
        {"4006381333931", 39}, {"0036000291452", 14}, {"2100000010007", 0},
        {"2100000019703", 0},  {"210000001960X", 0},  {"036000291452", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.slot, barcode_colour_slot(c.barcode)) << c.barcode;
}

TEST(Ean13, ComposedGarmentCodesAreValidAndDecodeBack) {
    std::set<std::string> seen;
    // Four kinds times four serials times four slots times ten sizes make 640 codes, and the set
    // proves each one is distinct.
    for (char kind : {'1', '2', '3', '8'})
        for (std::uint32_t serial : {1u, 42u, 1234567u, kMaxStyleSerial})
            for (int slot : {1, 7, 10, 96})
                for (int size = 0; size <= 9; ++size) {
                    const GarmentEanParts parts{kind, serial, slot, size};
                    const std::string code = compose_garment_ean(parts);
                    ASSERT_TRUE(is_valid_ean13(code)) << code;
                    EXPECT_EQ('2', code[0]);
                    EXPECT_EQ(slot, barcode_colour_slot(code)) << code;
                    const auto back = parse_garment_ean(code);
                    ASSERT_TRUE(back) << code;
                    EXPECT_EQ(kind, back->kind_digit);
                    EXPECT_EQ(serial, back->style_serial);
                    EXPECT_EQ(size, back->size_index);
                    EXPECT_TRUE(seen.insert(code).second) << "duplicate " << code;
                }
}

TEST(Ean13, RefusesOutOfRangeParts) {
    // Each part is stepped just past its range: kind 0 and 9, serial 0 and one above
    // kMaxStyleSerial, slot 0 and 97, size -1 and 10.
    const GarmentEanParts bad[] = {
        {'0', 1, 1, 0}, {'9', 1, 1, 0}, {'1', 0, 1, 0}, {'1', kMaxStyleSerial + 1, 1, 0},
        {'1', 1, 0, 0}, {'1', 1, 97, 0}, {'1', 1, 1, -1}, {'1', 1, 1, 10},
    };
    for (const auto& p : bad)
        EXPECT_THROW(compose_garment_ean(p), std::invalid_argument)
            << p.kind_digit << " " << p.style_serial << " " << p.colour_slot << " " << p.size_index;
}

TEST(Ean13, ParseRefusesCodesOutsideTheGarmentScheme) {
    // Ordinary retail codes are refused, and so is 2900000000017 although it begins with 2 like
    // every composed garment code.
    for (const char* code : {"4006381333931", "0036000291452", "2900000000017"})
        EXPECT_FALSE(parse_garment_ean(code)) << code;
}
