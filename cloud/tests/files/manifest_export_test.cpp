// Contract tests of the manifest workbook: the real server builds it from a shipment id; the file
// is read back twice, from its sheet XML (cell types: numbers, texts, no formulas) and through
// LibreOffice headless converting every sheet to CSV (what people see when they open it).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "auth/jwt.hpp"
#include "core/clock.hpp"
#include "domain/catalogue/colour_slots.hpp"
#include "domain/catalogue/style_registry.hpp"
#include "domain/catalogue/values.hpp"
#include "domain/shipments/shipment_totals.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {
namespace {

using domain::Role;
namespace fs = std::filesystem;

// A colour name written like a spreadsheet formula. The fixture stores it directly, and the
// Manifest checks expect it back as a text cell with the same characters, never as a formula cell.
const std::string kFormulaColour = "=HYPERLINK(\"http://evil.example\",\"click\")";
const std::string kCommandColour = "+cmd|' /C calc'!A0";
// A name with a comma and embedded double quotes, so the LibreOffice CSV reading has to round-trip
// both the field quoting and the doubled quotes.
const std::string kQuotedColour = "Navy, Dark \"Night\"";

// ---- reading a workbook back ---------------------------------------------------------------

struct Cell {
    // For a text cell, the shared string after entity decoding. For a number cell, the raw <v>
    // content, such as "5" or a fractional day count. For a formula cell it stays empty.
    std::string text;
    // Defaults to 's', so a cell with neither a formula nor a value reads as an empty text cell.
    char kind = 's';  // 's' text, 'n' number, 'f' formula
};
using Grid = std::vector<std::vector<Cell>>;  // rows of cells, columns from A

// Binary mode keeps the file's bytes as they are, including CR before LF in the LibreOffice CSV
// output, which parse_csv then skips.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Only standard output is collected. pclose's exit status is dropped, so a failed unzip shows up
// here only as missing or empty text.
std::string run_output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        // Reads in 4096-byte chunks until fread returns 0 at end of stream.
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Decodes the five predefined XML entities. "&amp;" comes last so that "&amp;lt;" ends as the text
// "&lt;" rather than "<": no "&lt;" occurs in it during the earlier passes.
std::string xml_text(std::string s) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities)
        for (std::size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, std::strlen(from), to);
    return s;
}

// Base-26 with no zero digit, then shifted to 0-based: "A" gives 0, "U" gives 20 (the Collection
// column checked below), and "AA" gives 1*26+1-1 = 26.
int column_index(const std::string& letters) {
    int n = 0;
    for (char c : letters) n = n * 26 + (c - 'A' + 1);
    return n - 1;
}

// Sheet `n` (1-based, in the order the sheets were added) of an .xlsx file.
Grid sheet_xml(const fs::path& book, int n, std::string* raw = nullptr) {
    // Only <si> entries whose content is a single <t> element are matched. The position of each
    // match is the index that a t="s" cell's <v> refers to.
    std::vector<std::string> strings;
    const std::string shared = run_output("unzip -p '" + book.string() + "' xl/sharedStrings.xml");
    // Static, so the pattern is compiled once for all calls.
    static const std::regex si(R"(<si><t[^>]*>([\s\S]*?)</t></si>)");
    for (auto it = std::sregex_iterator(shared.begin(), shared.end(), si); it != std::sregex_iterator(); ++it)
        strings.push_back(xml_text((*it)[1]));
    // The path is single-quoted inside a shell command. The mkdtemp directory and the name
    // "book.xlsx" contain no quote characters.
    const std::string xml = run_output("unzip -p '" + book.string() + "' xl/worksheets/sheet" + std::to_string(n) + ".xml");
    // Hands back the untouched sheet XML so callers can check attributes the Grid does not keep,
    // such as the frozen pane and column widths.
    if (raw) *raw = xml;
    Grid grid;
    // The groups are column letters, row number, the remaining attributes, and the inner XML. A
    // self-closing <c .../> leaves the inner group empty.
    static const std::regex cell(R"re(<c r="([A-Z]+)(\d+)"([^>]*?)(?:/>|>([\s\S]*?)</c>))re");
    static const std::regex value(R"(<v>([\s\S]*?)</v>)");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), cell); it != std::sregex_iterator(); ++it) {
        // The reference r="C5" gives row 4 and column 2, both 0-based.
        const std::size_t row = std::stoul((*it)[2]) - 1, col = column_index((*it)[1]);
        const std::string attrs = (*it)[3], inner = (*it)[4];
        Cell c;
        std::smatch v;
        const bool has_value = std::regex_search(inner, v, value);
        // A formula element wins over any cached <v>, so a formula cell is flagged 'f' even when
        // it also carries a result.
        if (inner.find("<f>") != std::string::npos || inner.find("<f ") != std::string::npos) c.kind = 'f';
        else if (attrs.find("t=\"s\"") != std::string::npos) c.text = has_value ? strings.at(std::stoul(v[1])) : "";
        else if (has_value) c.kind = 'n', c.text = v[1];
        // The grid grows to fit each cell. Cells the XML skips stay default empty text cells, so a
        // row ends at its last written cell.
        if (grid.size() <= row) grid.resize(row + 1);
        if (grid[row].size() <= col) grid[row].resize(col + 1);
        grid[row][col] = c;
    }
    return grid;
}

// Starts with one empty row. Commas end cells, newlines end rows, CR is dropped outside quotes,
// and a doubled quote inside a quoted field is one literal quote.
std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
    std::vector<std::vector<std::string>> rows(1);
    std::string cell;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // For example, "Navy, Dark ""Night""" reads as Navy, Dark "Night", with the comma kept
            // inside the cell.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') cell += '"', ++i;
            else if (c == '"') quoted = false;
            else cell += c;
        } else if (c == '"') quoted = true;
        else if (c == ',') rows.back().push_back(cell), cell.clear();
        else if (c == '\r') continue;
        else if (c == '\n') rows.back().push_back(cell), cell.clear(), rows.emplace_back();
        else cell += c;
    }
    // A final row with content is closed even without a trailing newline. The empty row opened by
    // a trailing newline is dropped, so "a,b\n" gives [["a","b"]].
    if (!cell.empty() || !rows.back().empty()) rows.back().push_back(cell);
    else rows.pop_back();
    return rows;
}

// Every sheet of the workbook as LibreOffice reads it, by sheet name; empty when LibreOffice is
// not installed (scripts/setup installs it).
std::map<std::string, std::vector<std::vector<std::string>>> sheets_by_libreoffice(const fs::path& book) {
    std::map<std::string, std::vector<std::vector<std::string>>> out;
    // A nonzero status from the shell check means soffice is not on the PATH. The empty map then
    // makes the test skip its LibreOffice part.
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) return out;
    const fs::path dir = book.parent_path();
    // The conversion gets its own profile directory inside the temporary directory, removed with
    // it in TearDown. The loop below expects one CSV per sheet, named "<stem>-<sheet name>.csv".
    const std::string cmd = "cd '" + dir.string() + "' && timeout 180 soffice --headless --norestore"
                            " -env:UserInstallation=file://" + (dir / "profile").string() +
                            " --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1'"
                            " --outdir '" + dir.string() + "' '" + book.string() + "' >/dev/null 2>&1";
    // EXPECT rather than ASSERT, because this helper returns a value. A failed conversion then
    // shows as missing sheets in the size check that follows.
    EXPECT_EQ(0, std::system(cmd.c_str())) << cmd;
    const std::string stem = book.stem().string() + "-";
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // With stem "book-", the file "book-Shopify Preview.csv" maps to "Shopify Preview". The -4
        // drops ".csv".
        if (entry.path().extension() == ".csv" && name.rfind(stem, 0) == 0)
            out[name.substr(stem.size(), name.size() - stem.size() - 4)] = parse_csv(slurp(entry.path()));
    }
    return out;
}

// Trailing empty cells are dropped, so rows compare equal however far the grid was padded. trimmed
// applies the same rule to CSV rows.
std::vector<std::string> texts(const std::vector<Cell>& row) {
    std::vector<std::string> out;
    for (const auto& c : row) out.push_back(c.text);
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

std::vector<std::string> trimmed(std::vector<std::string> row) {
    while (!row.empty() && row.back().empty()) row.pop_back();
    return row;
}

// The Summary rows that hold a moment, and how the sheet shows one.
const std::set<std::string> kMoments = {"Created", "Confirmed", "Dispatched", "Closed", "Exported"};

// A stored UTC moment ("2026-09-18T10:00:05.250Z") as the sheet shows it: "2026-09-18 10:00:05 UTC".
std::string moment_as_shown(const std::string& iso) { return iso.substr(0, 10) + " " + iso.substr(11, 8) + " UTC"; }

// A date cell's value (days since 1899-12-30) as the sheet shows it.
std::string moment_shown(const Cell& cell) {
    // A non-number cell returns a message that can never equal a formatted moment, so the
    // expectation fails and shows the cell's text.
    if (cell.kind != 'n') return "not a date cell: " + cell.text;
    const double days = std::stod(cell.text);
    // 25569 is the day count from 1899-12-30 to 1970-01-01. The result is rounded to the nearest
    // second, so 25569.5 gives 43200 s, shown as 1970-01-01 12:00:00 UTC.
    const auto seconds = static_cast<std::time_t>(std::llround((days - 25569.0) * 86400.0));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return out;
}

// ---- the fixture ----------------------------------------------------------------------------

class ManifestWorkbook : public ::testing::Test {
protected:
    // Each test gets a fresh world and a dispatched shipment. A second facility account, limited
    // to buyer BB, exists only for the cross-buyer refusal.
    void SetUp() override {
        w = make_world(cloud);
        cloud.add_account("ship-b@world.example", "shipment_facility", {"BB"});
        ship_b = cloud.sign_in("ship-b@world.example").access_token;
        // mkdtemp replaces the XXXXXX in place, so the template must be a writable array.
        char tmpl[] = "/tmp/quenor-workbook-test-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = tmpl;
        // H26018 in four colours (two of them typed like spreadsheet formulas) and MC010 in one.
        const auto h = seed("H26018", {{1, "Black"}, {2, kFormulaColour}, {3, kCommandColour}, {4, kQuotedColour}});
        const auto mc = seed("MC010", {{1, "Sand"}});
        // The barcodes are slot-major with ten sizes per slot, so the index is slot_index*10 +
        // size. The quoted colour is slot index 3 at size 7, giving 37, which the Manifest shows
        // as XXXL. Size 2 shows as S, 3 as M, and 4 as L.
        black_s = h[0 * 10 + 2], formula_m = h[1 * 10 + 3], command_l = h[2 * 10 + 4], quoted_xxxl = h[3 * 10 + 7];
        // MC010 has one slot, so index 3 is its size M.
        sand_m = mc[3];
        // The quantities total 15. The Manifest test later removes one Sand piece, which gives the
        // expected garment total of 14.
        for (const auto& [barcode, qty] : std::vector<std::pair<std::string, int>>{
                 {sand_m, 4}, {quoted_xxxl, 3}, {black_s, 5}, {formula_m, 2}, {command_l, 1}}) {
            // Every add passes no shipment id, and id keeps the id from the last reply. The
            // Manifest test expects all five lines in that one shipment.
            Reply r = cloud.rpc(ship(), "quenor_shipment_draft_add_v314",
                                {{"p_shipment_id", nullptr}, {"p_origin_country", "Sri Lanka"},
                                 {"p_barcode", barcode}, {"p_qty", qty}});
            ASSERT_EQ(200, r.status) << r.text;
            id = r.body["shipment_id"];
        }
        // Dispatching sets the DISPATCHED status and returns the reference that every Manifest row
        // and the Shopify tags carry.
        Reply d = cloud.rpc(ship(), "quenor_shipment_dispatch_v314", {{"p_shipment_id", id}});
        ASSERT_EQ(200, d.status) << d.text;
        reference = d.body["reference"];
    }
    // The error_code overload keeps a removal failure from throwing during teardown.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // A registered style with colour slots and every size of each slot (slot-major).
    std::vector<std::string> seed(const std::string& code, const std::vector<std::pair<int, std::string>>& slots) {
        // One write transaction covers the style, its colours and its SKUs, committed only at the
        // end.
        store::Tx tx(cloud.db().connection(), store::TxMode::Write);
        domain::StyleInput input;
        input.origin_country = "Sri Lanka";
        input.style_code = code;
        domain::upsert_style(tx, w.buyer_a, input, "import");
        for (const auto& [slot, colour] : slots) {
            // A name typed like a formula is refused now; such names stored before stay and are exported.
            const bool stored_before = std::string("=+-@").find(colour.front()) != std::string::npos;
            domain::save_colour(tx, domain::Actor{w.buyer_a, ""}, domain::require_origin("Sri Lanka"), code,
                                stored_before ? "Stored " + std::to_string(slot) : colour, slot);
            if (stored_before)
                tx.exec("UPDATE colour_slots SET colour = ?1, colour_key = ?2 WHERE active = 1 AND slot = ?3"
                        " AND style_id = (SELECT id FROM styles WHERE client_id = ?4 AND style_key = ?5)",
                        {colour, domain::colour_key(colour), std::int64_t{slot}, w.buyer_a,
                         domain::normalize_style(code)});
        }
        // Asks for sizes 0 to 9 of every slot. The returned order is what the index arithmetic in
        // SetUp depends on.
        auto barcodes = domain::ensure_style_skus(tx, w.buyer_a, "Sri Lanka", code, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        tx.commit();
        return barcodes;
    }

    std::string ship() const { return w.token(Role::ShipmentFacility); }

    Reply workbook(const std::string& token, const std::string& shipment_id) {
        // The export is addressed by the shipment id alone, sent as a JSON body.
        return cloud.function(token, "quenor-vantle-manifest-export-v343", json{{"shipment_id", shipment_id}}.dump());
    }

    fs::path save(const Reply& r) {
        // The fixed name sets the stem "book" that sheets_by_libreoffice uses to find its CSVs.
        const fs::path p = fs::path(dir) / "book.xlsx";
        std::ofstream(p, std::ios::binary) << r.text;
        return p;
    }

    TestCloud cloud;
    World w;
    std::string ship_b, dir, id, reference;
    std::string black_s, formula_m, command_l, quoted_xxxl, sand_m;
};

TEST_F(ManifestWorkbook, HoldsTheLiveManifestInThreeSheetsWithNumbersAsNumbersAndTextAsText) {
    // After confirmation: 7 of 5 Black S received, 1 of 3 of the quoted colour, and one Sand
    // piece removed from the manifest. The workbook shows the manifest as it is now.
    {
        // received is set directly, then recount_shipment_totals refreshes the stored totals so
        // the Summary agrees with the lines.
        store::Tx tx(cloud.db().connection(), store::TxMode::Write);
        tx.exec("UPDATE shipment_lines SET received = 7 WHERE shipment_id = ?1 AND barcode = ?2", {id, black_s});
        tx.exec("UPDATE shipment_lines SET received = 1 WHERE shipment_id = ?1 AND barcode = ?2", {id, quoted_xxxl});
        domain::recount_shipment_totals(tx, id);
        tx.commit();
    }
    // The removal goes through the colour-save RPC with a marker value carrying the shipment id,
    // barcode and count 1, separated by "|". Sand M drops from 4 to 3.
    ASSERT_EQ(200, cloud.rpc(ship(), "quenor_shipment_colour_save_v326",
                             {{"p_origin_country", "Sri Lanka"}, {"p_style_code", "MC010"},
                              {"p_colour", "@QUENOR_MANIFEST_REMOVE@" + id + "|" + sand_m + "|1"}, {"p_colour_slot", 1}})
                       .status);

    Reply r = workbook(w.token(Role::InventoryManager), id);
    ASSERT_EQ(200, r.status) << r.text.substr(0, 300);
    EXPECT_EQ("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", r.header("Content-Type"));
    // "PK" is the ZIP signature every .xlsx starts with.
    ASSERT_EQ("PK", r.text.substr(0, 2));
    const fs::path book = save(r);

    const std::string workbook_xml = run_output("unzip -p '" + book.string() + "' xl/workbook.xml");
    // A missing Summary or Manifest name gives npos, the largest size_t, so the order check fails
    // as well.
    const auto summary_at = workbook_xml.find("name=\"Summary\""), manifest_at = workbook_xml.find("name=\"Manifest\""),
               shopify_at = workbook_xml.find("name=\"Shopify Preview\"");
    ASSERT_NE(std::string::npos, shopify_at) << workbook_xml;
    EXPECT_TRUE(summary_at < manifest_at && manifest_at < shopify_at);

    // --- Manifest: the manifest CSV's columns, one row per line, numbers as numbers.
    std::string manifest_raw;
    const Grid manifest = sheet_xml(book, 2, &manifest_raw);
    // One header row plus five lines.
    ASSERT_EQ(6u, manifest.size());
    EXPECT_EQ((std::vector<std::string>{"Shipment Reference", "Origin", "Status", "Style", "Colour", "Size",
                                        "SKU / Barcode", "Garment Qty", "Print Qty (+3)", "Received", "Missing",
                                        "Extra"}),
              texts(manifest[0]));
    std::map<std::string, std::vector<Cell>> by_barcode;
    for (std::size_t i = 1; i < manifest.size(); ++i) {
        const auto& row = manifest[i];
        // Columns A to G must be text and H to L numbers.
        ASSERT_EQ(12u, row.size());
        for (int c = 0; c < 7; ++c) EXPECT_EQ('s', row[c].kind) << "row " << i << " column " << c;
        for (int c = 7; c < 12; ++c) EXPECT_EQ('n', row[c].kind) << "row " << i << " column " << c;
        EXPECT_EQ(reference, row[0].text);
        EXPECT_EQ("Sri Lanka", row[1].text);
        EXPECT_EQ("DISPATCHED", row[2].text);
        by_barcode[row[6].text] = row;
    }
    // (barcode, style, colour, size, garment, print, received, missing, extra)
    const std::vector<std::vector<std::string>> expected = {
        {black_s, "H26-018", "Black", "S", "5", "8", "7", "0", "2"},
        {formula_m, "H26-018", kFormulaColour, "M", "2", "5", "0", "2", "0"},
        {command_l, "H26-018", kCommandColour, "L", "1", "4", "0", "1", "0"},
        {quoted_xxxl, "H26-018", kQuotedColour, "XXXL", "3", "6", "1", "2", "0"},
        {sand_m, "MC010", "Sand", "M", "3", "6", "0", "3", "0"},
    };
    for (const auto& e : expected) {
        ASSERT_TRUE(by_barcode.count(e[0])) << e[0];
        const auto& row = by_barcode[e[0]];
        const std::vector<std::string> got = {row[6].text, row[3].text, row[4].text, row[5].text, row[7].text,
                                              row[8].text, row[9].text, row[10].text, row[11].text};
        EXPECT_EQ(e, got);
    }
    // Sand was added first but comes last, after every H26-018 line.
    EXPECT_EQ("MC010", manifest[5][3].text) << "lines in export order: style first";
    EXPECT_NE(std::string::npos, manifest_raw.find("state=\"frozen\"")) << "the header row stays in view";
    EXPECT_NE(std::string::npos, manifest_raw.find("ySplit=\"1\""));
    EXPECT_NE(std::string::npos, manifest_raw.find("customWidth=\"1\"")) << "columns are sized";

    // --- Shopify Preview: one product per style; product cells on its first line only.
    const Grid shopify = sheet_xml(book, 3);
    // As on the Manifest sheet, one row per line plus a header.
    ASSERT_EQ(6u, shopify.size());
    EXPECT_EQ("Title", shopify[0][0].text);
    EXPECT_EQ("Collection", shopify[0][20].text);
    int products = 0;
    for (std::size_t i = 1; i < shopify.size(); ++i) {
        const auto row = texts(shopify[i]);
        const bool mc = row[1] == "buyer-alpha-mc010";
        EXPECT_TRUE(mc || row[1] == "buyer-alpha-h26-018") << row[1];
        // A non-empty Title marks a product's first row. Later rows of the same handle leave Title
        // and columns 2, 3, and 5 blank.
        if (!row[0].empty()) {
            ++products;
            EXPECT_EQ(mc ? "Buyer Alpha MC010" : "Buyer Alpha H26-018", row[0]);
            EXPECT_EQ("Buyer Alpha,Quenor-Global,Sri-Lanka," + reference, row[5]);
            EXPECT_EQ("Buyer Alpha", row[20]);
        } else {
            EXPECT_EQ("", row[2]);
            EXPECT_EQ("", row[3]);
            EXPECT_EQ("", row[5]);
        }
        EXPECT_EQ(row[8], row[9]) << "SKU and barcode";
        EXPECT_EQ("Color", row[10]);
        EXPECT_EQ("Size", row[12]);
        EXPECT_EQ("draft", row[7]);
    }
    // Two styles give two products.
    EXPECT_EQ(2, products);

    // --- Summary: the shipment and its totals.
    const Grid summary = sheet_xml(book, 1);
    std::map<std::string, Cell> field;
    for (const auto& row : summary)
        if (row.size() >= 2) field[row[0].text] = row[1];
    EXPECT_EQ("Buyer Alpha", field["Buyer"].text);
    EXPECT_EQ(reference, field["Shipment Reference"].text);
    EXPECT_EQ("DISPATCHED", field["Status"].text);
    const std::pair<const char*, const char*> totals[] = {{"SKU Lines", "5"}, {"Garment Qty (Expected)", "14"},
                                                          {"Print Qty (+3)", "29"}, {"Received", "8"},
                                                          {"Missing", "8"}, {"Extra", "2"}};
    for (const auto& [name, value] : totals) {
        EXPECT_EQ(value, field[name].text) << name;
        EXPECT_EQ('n', field[name].kind) << name;
    }
    // Moments are date cells (to the second, in UTC as the sheet says), not text; a missing one is blank.
    std::string created, dispatched;
    {
        store::Tx tx(cloud.db().connection(), store::TxMode::Read);
        // The stored creation and dispatch moments are the reference for the date cells.
        auto r = tx.query_one("SELECT created_at, dispatched_at FROM shipments WHERE id = ?1", {id});
        created = r->text("created_at"), dispatched = r->text("dispatched_at");
    }
    EXPECT_EQ('n', field["Created"].kind);
    EXPECT_EQ(moment_as_shown(created), moment_shown(field["Created"]));
    EXPECT_EQ(moment_as_shown(dispatched), moment_shown(field["Dispatched"]));
    // The shipment was never closed, so that value is blank.
    EXPECT_EQ("", field["Closed"].text);
    const std::string styles = run_output("unzip -p '" + book.string() + "' xl/styles.xml");
    EXPECT_NE(std::string::npos, styles.find("formatCode=\"yyyy-mm-dd hh:mm:ss &quot;UTC&quot;\"")) << styles;
    EXPECT_EQ('n', field["Exported"].kind);
    // Only the date is compared, because Exported is taken at export time, shortly before now_iso.
    EXPECT_EQ(moment_as_shown(quenor::now_iso()).substr(0, 10), moment_shown(field["Exported"]).substr(0, 10));

    // No cell of any sheet is a formula.
    for (int n = 1; n <= 3; ++n)
        for (const auto& row : sheet_xml(book, n))
            for (const auto& c : row) EXPECT_NE('f', c.kind) << "sheet " << n << ": " << c.text;

    // --- Opened by LibreOffice: the same values, the typed formulas still their typed text.
    const auto opened = sheets_by_libreoffice(book);
    // The skip comes after every XML check has already run.
    if (opened.empty()) GTEST_SKIP() << "LibreOffice is not installed (scripts/setup installs it)";
    ASSERT_EQ(3u, opened.size());
    const std::pair<const char*, int> sheets[] = {{"Summary", 1}, {"Manifest", 2}, {"Shopify Preview", 3}};
    for (const auto& [name, n] : sheets) {
        ASSERT_TRUE(opened.count(name)) << name;
        const auto& rows = opened.at(name);
        const Grid xml = sheet_xml(book, n);
        // Both readings must have the same number of rows before comparing them row by row.
        ASSERT_EQ(xml.size(), rows.size()) << name;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::vector<std::string> shown = texts(xml[i]);
            // LibreOffice writes a date cell to CSV in its own standard form, without the format's "UTC".
            if (n == 1 && xml[i].size() >= 2 && kMoments.count(xml[i][0].text) && xml[i][1].kind == 'n')
                shown[1] = moment_shown(xml[i][1]).substr(0, 19);
            EXPECT_EQ(shown, trimmed(rows[i])) << name << " row " << i;
        }
    }
}

TEST_F(ManifestWorkbook, IsRefusedForOtherBuyersUnknownShipmentsAndBadTokens) {
    // Uses the JSON "error" field when the body is an object, else the raw text.
    auto error_of = [](const Reply& r) { return r.body.is_object() ? r.body.value("error", "") : r.text; };
    struct Case { std::string what; Reply reply; int status; std::string error; };
    // Each reply is fetched as the array is built, in the order listed.
    const Case cases[] = {
        {"another buyer's shipment", workbook(ship_b, id), 404, "Shipment not found."},
        {"unknown id", workbook(ship(), "00000000-0000-4000-8000-000000000000"), 404, "Shipment not found."},
        {"not an id", workbook(ship(), "../../etc/passwd"), 404, "Shipment not found."},
        {"no shipment", cloud.function(ship(), "quenor-vantle-manifest-export-v343", "{}"), 400,
         "Choose a shipment to export."},
        {"not JSON", cloud.function(ship(), "quenor-vantle-manifest-export-v343", "shipment"), 400,
         "Choose a shipment to export."},
        {"buyer account", workbook(w.token(Role::Buyer), id), 403, "Not permitted for this account."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status, c.reply.status) << c.what << ": " << c.reply.text.substr(0, 200);
        EXPECT_EQ(c.error, error_of(c.reply)) << c.what;
    }
    // A bad or expired token answers 401, so the page renews its sign-in once and repeats.
    Reply invalid = workbook("not-a-token", id);
    EXPECT_EQ(401, invalid.status);
    EXPECT_EQ("Invalid JWT", invalid.body.value("message", ""));
    // The facility token's own claims are re-signed with exp five seconds in the past, so only
    // expiry can cause the 401.
    json claims = auth::jwt_verify(ship(), cloud.signing_secret(), now_epoch()).claims;
    claims["exp"] = now_epoch() - 5;
    EXPECT_EQ(401, workbook(auth::jwt_sign(claims, cloud.signing_secret()), id).status);

    // The owner exports confirmed shipments only; open drafts stay internal.
    Reply owner = workbook(w.token(Role::Owner), id);
    EXPECT_EQ(200, owner.status) << owner.text.substr(0, 200);
    // No shipment id here, so the reply's shipment_id names an open draft that is not dispatched.
    Reply draft = cloud.rpc(ship(), "quenor_shipment_draft_add_v314",
                            {{"p_shipment_id", nullptr}, {"p_origin_country", "Sri Lanka"}, {"p_barcode", black_s},
                             {"p_qty", 1}});
    ASSERT_EQ(200, draft.status);
    EXPECT_EQ(404, workbook(w.token(Role::Owner), draft.body["shipment_id"]).status);
    // The Group role may export the same open draft that the owner is refused.
    EXPECT_EQ(200, workbook(w.token(Role::Group), draft.body["shipment_id"]).status);
}

}  // namespace
}  // namespace quenor::testing
