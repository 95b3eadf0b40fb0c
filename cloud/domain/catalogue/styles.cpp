/*
 * Keeps a per-buyer register of styles and fills it from a CSV file. upsert_style finds a style by
 * buyer, origin and normalised code. It updates the style it finds, or inserts a new one with the
 * next EAN serial. parse_csv splits the text into rows of cells and tags each row with the line it
 * starts on. import_styles_csv parses the text, drops a header row and checks every row. It
 * collects all problems and throws them together, so upsert_style runs only when the whole file is
 * valid. The caller's transaction spans every write.
 */
#include "domain/catalogue/styles.hpp"

#include <algorithm>
#include <set>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "domain/catalogue/values.hpp"

namespace quenor::domain {

// The match is on the normalised key, so "h26-018" and "H26 018" both give "H26018" and reach the
// same row; the second call updates that row and returns created false.
UpsertResult upsert_style(store::Tx& tx, const std::string& client_id, const StyleInput& s, const std::string& source) {
    const std::string key = normalize_style(s.style_code);
    const std::string now = now_iso();
    auto existing = tx.query_one("SELECT id FROM styles WHERE client_id = ?1 AND origin_country = ?2 AND style_key = ?3",
                                 {client_id, s.origin_country, key});
    // An absent optional becomes SQL NULL rather than 0, so a price left out is stored as unknown,
    // not as free.
    auto opt_int = [](const std::optional<long long>& v) { return v ? store::Value(std::int64_t{*v}) : store::Value(nullptr); };
    const store::Value year = s.year ? store::Value(std::int64_t{*s.year}) : store::Value(nullptr);
    // The UPDATE leaves style_code, source, created_at and ean_serial alone, so the first spelling
    // of the code and its EAN serial stay for good.
    if (existing) {
        tx.exec(
            "UPDATE styles SET style_name = ?2, department = ?3, year = ?4, po_number = ?5, unit_price_cents = ?6, "
            "unit_cost_cents = ?7, updated_at = ?8 WHERE id = ?1",
            {existing->text(0), s.style_name, s.department, year, s.po_number, opt_int(s.unit_price_cents),
             opt_int(s.unit_cost_cents), now});
        return {existing->text(0), false};
    }
    const std::string id = crypto::uuid_v4();
    // The serial counter moves only for new styles, so re-importing the same styles takes no
    // serials.
    const std::int64_t serial = tx.next_counter("style_ean_serial");
    tx.exec(
        "INSERT INTO styles(id, client_id, origin_country, style_code, style_key, style_name, department, year, po_number, "
        "unit_price_cents, unit_cost_cents, ean_serial, source, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?14)",
        {id, client_id, s.origin_country, trim(s.style_code), key, s.style_name, s.department, year, s.po_number,
         opt_int(s.unit_price_cents), opt_int(s.unit_cost_cents), serial, source, now});
    return {id, true};
}

std::vector<CsvRow> parse_csv(const std::string& text) {
    std::vector<CsvRow> rows;
    CsvRow row{1, {}};
    std::string cell;
    bool quoted = false, any = false;
    int line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote stands for one literal quote, and the skip over the
            // second quote keeps it from closing the cell.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') cell += '"', ++i;
            else if (c == '"') quoted = false;
            else {
                // A line break inside quotes stays in the cell but still counts as a line, so the
                // next row carries its true line number.
                if (c == '\n') ++line;
                cell += c;
            }
            continue;
        }
        // A quote opens quoting even in the middle of a cell, and it marks the row as having
        // content, so a lone "" still counts as a row.
        if (c == '"') quoted = true, any = true;
        else if (c == ',') row.cells.push_back(cell), cell.clear(), any = true;
        else if (c == '\r') continue;
        else if (c == '\n') {
            // A line that holds nothing at all is skipped; any quote or comma makes it a row.
            if (any || !cell.empty()) row.cells.push_back(cell), rows.push_back(row);
            ++line;
            row = CsvRow{line, {}};
            cell.clear();
            any = false;
        } else cell += c, any = true;
    }
    // This flushes a last row that has no line break after it. When a quote was never closed, the
    // rest of the text has already gone into this last cell.
    if (any || !cell.empty()) row.cells.push_back(cell), rows.push_back(row);
    return rows;
}

ImportSummary import_styles_csv(store::Tx& tx, const std::string& client_id, const std::string& csv_text) {
    auto rows = parse_csv(csv_text);
    // colour_key trims and lower-cases, so "Origin" or " ORIGIN " in the first cell is taken as
    // the header and dropped.
    if (!rows.empty() && !rows[0].cells.empty() && colour_key(rows[0].cells[0]) == "origin") rows.erase(rows.begin());
    std::vector<std::string> problems;
    std::vector<StyleInput> styles;
    std::set<std::string> seen;
    for (const auto& r : rows) {
        const std::string at = "line " + std::to_string(r.line) + ": ";
        // A row with the wrong number of cells gets this single problem, and none of its fields
        // are checked.
        if (r.cells.size() != 8) {
            problems.push_back(at + "expected 8 columns (origin, style code, name, department, year, PO number, unit "
                                    "price, unit cost), found " + std::to_string(r.cells.size()));
            continue;
        }
        StyleInput s;
        // A row is kept only if it adds no problem after this count.
        const std::size_t before = problems.size();
        auto origin = canonical_origin(r.cells[0]);
        if (!origin) problems.push_back(at + "origin \"" + r.cells[0] + "\" is not Sri Lanka or Bangladesh");
        else s.origin_country = *origin;
        s.style_code = trim(r.cells[1]);
        const std::string key = normalize_style(s.style_code);
        if (key.empty() || s.style_code.size() > 40)
            problems.push_back(at + "style code \"" + r.cells[1] + "\" needs 1 to 40 characters with a letter or digit");
        // A blank name is stored as "TBC" rather than left empty.
        s.style_name = trim(r.cells[2]).empty() ? "TBC" : trim(r.cells[2]);
        s.department = trim(r.cells[3]);
        const std::string year = trim(r.cells[4]);
        if (!year.empty()) {
            // Exactly four digits within the range: "1999" and "99" are refused, while "2000" and
            // "2100" pass.
            const bool digits = year.size() == 4 && std::all_of(year.begin(), year.end(), ::isdigit);
            if (!digits || std::stoi(year) < 2000 || std::stoi(year) > 2100)
                problems.push_back(at + "year \"" + year + "\" is not a year between 2000 and 2100");
            else s.year = std::stoi(year);
        }
        s.po_number = trim(r.cells[5]);
        // Cells 6 and 7 are the unit price and the unit cost. A blank cell leaves the field unset,
        // and any other cell must pass parse_cents.
        for (int k : {6, 7}) {
            const std::string v = trim(r.cells[k]);
            if (v.empty()) continue;
            auto cents = parse_cents(v);
            if (!cents) problems.push_back(at + (k == 6 ? "unit price" : "unit cost") + " \"" + v +
                                           "\" is not an amount such as 12.50");
            else (k == 6 ? s.unit_price_cents : s.unit_cost_cents) = cents;
        }
        // Duplicates are checked only for rows that are otherwise valid, so a bad row never claims
        // an origin and key pair. The code "H26-018" under the same origin as an earlier "h26018"
        // counts as a repeat.
        if (problems.size() == before && !seen.insert(s.origin_country + "|" + key).second)
            problems.push_back(at + "style " + s.style_code + " appears twice for " + s.origin_country);
        if (problems.size() == before) styles.push_back(s);
    }
    // One bad row stops the whole import before any write, and ImportError carries every problem
    // found.
    if (!problems.empty()) throw ImportError(problems);
    ImportSummary sum;
    // Each style goes through upsert_style with the source "import", and the created flag picks
    // which count goes up.
    for (const auto& s : styles) (upsert_style(tx, client_id, s, "import").created ? sum.added : sum.updated)++;
    return sum;
}

}  // namespace quenor::domain
