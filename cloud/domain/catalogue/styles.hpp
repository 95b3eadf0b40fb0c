// The style registry: styles per buyer and origin, imported from CSV or registered one by one.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace quenor::domain {

struct StyleInput {
    std::string origin_country;  // canonical: "Sri Lanka" / "Bangladesh"
    std::string style_code;      // as it should be shown
    std::string style_name;
    std::string department;
    std::optional<int> year;
    std::string po_number;
    std::optional<long long> unit_price_cents;
    std::optional<long long> unit_cost_cents;
};

struct UpsertResult {
    std::string style_id;
    bool created = false;
};

// Registers the style for the buyer and origin, or updates the registered one with the same
// normalised code (the registered spelling stays). New styles get the next EAN serial.
UpsertResult upsert_style(store::Tx& tx, const std::string& client_id, const StyleInput& s, const std::string& source);

// Rows of a CSV text (RFC 4180: quotes, doubled quotes, CRLF), each with its first line number.
struct CsvRow {
    int line;
    std::vector<std::string> cells;
};
std::vector<CsvRow> parse_csv(const std::string& text);

struct ImportError : std::runtime_error {
    explicit ImportError(std::vector<std::string> problems)
        : std::runtime_error("the file has " + std::to_string(problems.size()) + " bad row(s)"), problems(std::move(problems)) {}
    std::vector<std::string> problems;  // "line 7: unit price \"abc\" is not an amount"
};

struct ImportSummary {
    int added = 0;
    int updated = 0;
};

// Imports a CSV of origin, style code, name, department, year, PO number, unit price, unit cost
// (a header row is recognised and skipped). Every row is checked first; when any is bad nothing
// is imported and ImportError lists them all with their line numbers.
ImportSummary import_styles_csv(store::Tx& tx, const std::string& client_id, const std::string& csv_text);

}  // namespace quenor::domain
