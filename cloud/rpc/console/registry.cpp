// The console's style registry: the same CSV as `quenor-cloud styles import`, previewed first
// (new styles, changed prices and costs, refused rows with their reasons; nothing is written), then
// applied as a whole in one transaction, or not at all.
#include "core/api_error.hpp"
#include "domain/catalogue/registry_messages.hpp"
#include "domain/catalogue/style_registry.hpp"
#include "domain/catalogue/values.hpp"
#include "domain/identity/buyers_locations.hpp"
#include "rpc/console/console_functions.hpp"

namespace quenor::rpc {

namespace {

// The CSV text as the console sends it: a text within the size limit whose only control
// characters are tabs and line ends.
std::string csv_of(const Call& call) {
    // p_csv is declared Any, so the string check happens here; its refusal names p_csv as the
    // argument.
    const json& v = call.raw("p_csv");
    if (!v.is_string()) throw bad_request(msg::kArgumentText, {{"name", "p_csv"}});
    const std::string& text = v.get_ref<const std::string&>();
    // The limit is reported in whole KB: 655,360 / 1024 gives "640 KB" in the refusal.
    if (text.size() > kMostConsoleCsvBytes)
        throw refused(msg::kImportTooLarge, {{"limit", std::to_string(kMostConsoleCsvBytes / 1024) + " KB"}});
    // Bytes are read as unsigned. Tab, CR and LF pass; every other byte below 0x20, and DEL, is
    // refused. Bytes from 0x80 up pass, so UTF-8 letters such as é go through.
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f) throw refused(msg::kImportNotText);
    return text;
}

// Cents become a decimal number: 1999 gives 19.99. No value gives null.
json money(const std::optional<long long>& cents) {
    return cents ? json(static_cast<double>(*cents) / 100.0) : json(nullptr);
}

// One checked style as the preview answers an added row. Its CSV line number comes with it, so the
// console can point at the row.
const Shape kStyle = ans::object({{"line", ans::integer},
                                  {"origin_country", ans::text},
                                  {"style_code", ans::text},
                                  {"style_name", ans::text},
                                  {"department", ans::text},
                                  {"year", ans::or_null(ans::integer)},
                                  {"po_number", ans::text},
                                  {"unit_price", ans::or_null(ans::number)},
                                  {"unit_cost", ans::or_null(ans::number)}});

const Shape kProblems = ans::list(ans::object({{"line", ans::integer}, {"reason", ans::text}}));

// A missing year becomes null, and both prices go through money, so each is a decimal or null.
json style_json(const domain::CheckedStyle& c) {
    const auto& s = c.style;
    return {{"line", c.line},
            {"origin_country", s.origin_country},
            {"style_code", s.style_code},
            {"style_name", s.style_name},
            {"department", s.department},
            {"year", s.year ? json(*s.year) : json(nullptr)},
            {"po_number", s.po_number},
            {"unit_price", money(s.unit_price_cents)},
            {"unit_cost", money(s.unit_cost_cents)}};
}

// Turns each refused row into its line and reason. The preview answers this list, and the apply
// refusal carries it as text.
json problems_json(const std::vector<domain::RowProblem>& problems) {
    json out = json::array();
    for (const auto& p : problems) out.push_back({{"line", p.line}, {"reason", p.reason}});
    return out;
}

// The CSV's own limit in bytes (csv_of) is the stricter one and says what to do instead; the
// declared length only bounds the text, so it lies above it.
const std::vector<Param> kImportParams = {{"p_buyer_code", Type::Text, nullptr, true, 40},
                                          {"p_csv", Type::Any, nullptr, true, 2 * kMostConsoleCsvBytes}};

// Runs in a read transaction, so nothing found in the CSV is written.
Function styles_preview() {
    return {"quenor_console_styles_preview",
            kImportParams,
            ans::object({{"added", ans::list(kStyle)},
                         {"changed", ans::list(ans::object({{"line", ans::integer},
                                                            {"origin_country", ans::text},
                                                            {"style_code", ans::text},
                                                            {"style_name", ans::text},
                                                            {"unit_price_before", ans::or_null(ans::number)},
                                                            {"unit_price_after", ans::or_null(ans::number)},
                                                            {"unit_cost_before", ans::or_null(ans::number)},
                                                            {"unit_cost_after", ans::or_null(ans::number)}}))},
                         {"same_prices", ans::integer},
                         {"refused", kProblems}}),
            kConsoleRoles,
            kUnscoped,
            store::TxMode::Read,
            [](Call& call) -> json {
                // The buyer code is resolved to an id before the CSV text is checked, the same
                // order apply uses.
                const std::string buyer = domain::buyer_id_for_code(call.tx, call.need_text("p_buyer_code"));
                const domain::StylePreview p = domain::preview_style_import(call.tx, buyer, csv_of(call));
                json added = json::array(), changed = json::array();
                for (const auto& c : p.added) added.push_back(style_json(c));
                // Each changed style shows its price and cost before and after, all four through
                // money.
                for (const auto& c : p.changed)
                    changed.push_back({{"line", c.line},
                                       {"origin_country", c.origin_country},
                                       {"style_code", c.style_code},
                                       {"style_name", c.style_name},
                                       {"unit_price_before", money(c.price_before)},
                                       {"unit_price_after", money(c.price_after)},
                                       {"unit_cost_before", money(c.cost_before)},
                                       {"unit_cost_after", money(c.cost_after)}});
                // same_prices is answered as a count only; no rows are listed for it.
                return {{"added", added},
                        {"changed", changed},
                        {"same_prices", p.same_prices},
                        {"refused", problems_json(p.refused)}};
            }};
}

Function styles_apply() {
    return {"quenor_console_styles_apply",
            kImportParams,
            ans::object({{"added", ans::integer}, {"updated", ans::integer}}),
            kConsoleRoles,
            kUnscoped,
            store::TxMode::Write,
            [](Call& call) -> json {
                // Resolved outside the try, so only errors from reading or importing the CSV are
                // turned into the import refusal.
                const std::string buyer = domain::buyer_id_for_code(call.tx, call.need_text("p_buyer_code"));
                try {
                    // Runs inside the write transaction. Every style is added or updated there,
                    // or, on ImportError, none of them.
                    const domain::ImportSummary s =
                        domain::import_styles_csv(call.tx, buyer, csv_of(call), changed_by(call));
                    return {{"added", s.added}, {"updated", s.updated}};
                } catch (const domain::ImportError& e) {
                    // The refusal counts the problems: three refused rows give count "3". details
                    // carries the rows themselves as JSON text, in the same line and reason form
                    // the preview answers.
                    ApiError refusal = refused(msg::kImportRefused, {{"count", std::to_string(e.problems.size())}});
                    refusal.details = problems_json(e.problems).dump();
                    throw refusal;
                }
            }};
}

}  // namespace

// Preview comes first, then apply; both take the same two parameters.
std::vector<Function> console_registry_functions() { return {styles_preview(), styles_apply()}; }

}  // namespace quenor::rpc
