// The values the exports share with the page's CSV files, and the cleaning of names and media
// types of handed-over files.
#include "domain/files/export_values.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "domain/files/files.hpp"

namespace quenor::domain {
namespace {

// Checks the pure helpers behind exports and file hand-off: style codes in export form,
// buyer-and-style handles, size ranks, line order against a JSON table shared with the page's CSV
// files, and the cleaning of file names and media types. Each test feeds fixed inputs and compares
// exact outputs; only the order test reads a file, from QUENOR_TESTDATA_DIR.
TEST(ExportValues, StyleCodesInExportForm) {
    // As these pairs show, H26018 and h26_025m gain a dash and are upper-cased and trimmed, while
    // H26--018, H26018MM and MC010 are only upper-cased and trimmed, and empty stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"H26018", "H26-018"},   {"h26_025m", "H26-025M"}, {" H26 018 ", "H26-018"}, {"H26-018", "H26-018"},
        {"H26--018", "H26--018"}, {"H26018MM", "H26018MM"}, {"MC010", "MC010"},      {" mc010 ", "MC010"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(out, export_style_code(in)) << in;
}

TEST(ExportValues, HandlesJoinBuyerAndStyleInLowerCaseWithSingleDashes) {
    EXPECT_EQ("ab-c-h26-018", export_handle("Ab C", "H26018"));
    // An empty buyer name falls back to "buyer" in the handle.
    EXPECT_EQ("buyer-h26-018", export_handle("", "h26018"));
    EXPECT_EQ("north-co-mc010", export_handle("  North & Co.  ", "MC010"));
    // Leading and trailing dashes are dropped, so "--X--" and "--y--" join as "x-y" rather than
    // "x---y".
    EXPECT_EQ("x-y", export_handle("--X--", "--y--"));
}

TEST(ExportValues, SizesRankInDisplayOrderUnknownLast) {
    EXPECT_EQ(0, export_size_rank("XXS"));
    EXPECT_EQ(2, export_size_rank("s"));
    EXPECT_EQ(9, export_size_rank("XXXXXL"));
    // Unknown sizes get 999, so they sort after every ranked size.
    EXPECT_EQ(999, export_size_rank("One Size"));
}

// Sets only the four text fields; the other members keep their defaults.
ManifestLine line(const char* style, const char* colour, const char* size, const char* barcode) {
    ManifestLine l;
    l.style_code = style;
    l.colour = colour;
    l.size = size;
    l.barcode = barcode;
    return l;
}

// The line order shared with the page's CSV files: every case of the one table both read.
TEST(ExportValues, LinesInTheOrderOfTheSharedTable) {
    std::ifstream file(QUENOR_TESTDATA_DIR "/export-order.json");
    ASSERT_TRUE(file) << "testdata/export-order.json";
    const auto table = nlohmann::json::parse(file);
    ASSERT_GE(table["cases"].size(), 4u);
    for (const auto& c : table["cases"]) {
        std::vector<ManifestLine> given;
        for (const auto& l : c["lines"]) {
            ManifestLine m = line(l["style_code"].get<std::string>().c_str(), l["colour"].get<std::string>().c_str(),
                                  l["size"].get<std::string>().c_str(), l["barcode"].get<std::string>().c_str());
            // expected is reused to hold the line's input index, so the returned order reads back
            // as indices: [2, 0, 1] means the third given line comes first.
            m.expected = static_cast<std::int64_t>(given.size());  // marks the line's given place
            given.push_back(m);
        }
        std::vector<int> order;
        for (const auto& r : export_order(given)) order.push_back(static_cast<int>(r.expected));
        EXPECT_EQ(c["order"].get<std::vector<int>>(), order) << c["name"].get<std::string>();
    }
}

TEST(FileHandoff, NamesCannotBecomePathsOrHeaders) {
    const std::pair<std::string, std::string> cases[] = {
        {"Quenor-Global-Inventory-2026-03-07.csv", "Quenor-Global-Inventory-2026-03-07.csv"},
        {"../../etc/passwd", "passwd"},
        {"..\\..\\windows\\win.ini", "win.ini"},
        {"report.csv\r\nSet-Cookie: a=1", "report.csvSet-Cookie: a=1"},
        {std::string("a\0b.csv", 7), "ab.csv"},
        {"..", "download"},
        {"dir/", "download"},
        {"", "download"},
        {" .hidden.csv ", "hidden.csv"},
        {"Färg Grön.xlsx", "Färg Grön.xlsx"},
    };
    for (const auto& [sent, stored] : cases) EXPECT_EQ(stored, clean_file_name(sent)) << sent;
    // Long names are cut at a character boundary.
    std::string long_name;
    // Each é is two bytes in UTF-8, so this name is 200 bytes; a cut of at most 150 bytes that is
    // even in length has split no é.
    for (int i = 0; i < 100; ++i) long_name += "é";
    const std::string cut = clean_file_name(long_name);
    EXPECT_LE(cut.size(), 150u);
    EXPECT_EQ(0u, cut.size() % 2) << "no half character";
}

TEST(FileHandoff, MediaTypesAreKeptOnlyWhenTheyAreMediaTypes) {
    const std::pair<std::string, std::string> cases[] = {
        {"text/csv;charset=utf-8", "text/csv;charset=utf-8"},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
         "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"text/plain; charset=\"utf-8\"", "text/plain; charset=\"utf-8\""},
        {"text/html\r\nX-Evil: 1", "application/octet-stream"},
        {"", "application/octet-stream"},
        {"csv", "application/octet-stream"},
    };
    // A value without a type/subtype form, or with a line break, becomes application/octet-stream.
    for (const auto& [sent, kept] : cases) EXPECT_EQ(kept, clean_media_type(sent)) << sent;
}

TEST(FileHandoff, SizeLimitsAsUsersReadThem) {
    // 25u << 20 is 26214400 bytes, shown as "25 MB"; 4096 is not a whole MB, so it is shown in
    // bytes.
    EXPECT_EQ("25 MB", size_limit_text(25u << 20));
    EXPECT_EQ("4096 bytes", size_limit_text(4096));
}

}  // namespace
}  // namespace quenor::domain
