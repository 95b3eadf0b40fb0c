// The shipment workspace: lists and details, the SKU catalogue, scanning and manual entry into
// the shared draft, the style registry search, draft quantities and confirmation. (The colour
// slot functions are in rpc/catalogue/colours.cpp.)
#include "domain/shipments/shipments.hpp"

#include <algorithm>
#include <variant>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "domain/catalogue/style_registry.hpp"
#include "domain/shipments/sample_shipments.hpp"
#include "domain/shipments/shipment_messages.hpp"
#include "domain/shipments/shipment_status.hpp"
#include "rpc/add_events.hpp"
#include "rpc/registry.hpp"
#include "rpc/shipments/sample_lines.hpp"
#include "rpc/workspaces.hpp"

namespace quenor::rpc {

using domain::Role;

namespace {

// Shipment writers are the shipment facility and group roles (kShipmentDesk). Readers add the
// inventory manager and the owner to those.
constexpr domain::Roles kShipmentWriters = kShipmentDesk;
constexpr domain::Roles kReaders = kShipmentReaders;

// Reads p_limit and keeps it between 1 and `most`; a missing value gives `most`. With most 1000, a
// limit of 5000 becomes 1000, 0 or -3 becomes 1, and 250 stays 250.
std::int64_t clamp_limit(const Call& call, std::int64_t most) {
    return std::clamp<std::int64_t>(call.integer("p_limit").value_or(most), 1, most);
}
// A missing or negative offset becomes 0, so a page never starts before the first row.
std::int64_t offset_of(const Call& call) { return std::max<std::int64_t>(call.integer("p_offset").value_or(0), 0); }

// The owner reads confirmed shipments only; every other reader also sees open drafts.
bool sees_drafts(const Call& call) { return call.actor.role() != Role::Owner; }

// A shipment as its lists and cards read it (summary_json).
const Shape kSummary = ans::object({{"id", ans::text},
                                    {"reference", ans::text},
                                    {"origin", ans::text},
                                    {"origin_country", ans::text},
                                    {"status", ans::text},
                                    {"from_location", ans::text},
                                    {"created_at", ans::text},
                                    {"confirmed_at", ans::or_null(ans::text)},
                                    {"dispatched_at", ans::or_null(ans::text)},
                                    {"closed_at", ans::or_null(ans::text)},
                                    {"expected", ans::integer},
                                    {"received", ans::integer},
                                    {"missing", ans::integer},
                                    {"over", ans::integer},
                                    {"over_qty", ans::integer},
                                    {"line_count", ans::integer},
                                    {"revision", ans::integer}});

// Fills every field of kSummary. origin_country repeats origin, so callers that read either key
// get the same value. The three optional timestamps go through opt, which is what the or_null
// entries of the shape describe.
json summary_json(const domain::ShipmentSummary& s) {
    return {{"id", s.id},
            {"reference", s.reference},
            {"origin", s.origin},
            {"origin_country", s.origin},
            {"status", s.status},
            {"from_location", s.from_location},
            {"created_at", s.created_at},
            {"confirmed_at", opt(s.confirmed_at)},
            {"dispatched_at", opt(s.dispatched_at)},
            {"closed_at", opt(s.closed_at)},
            {"expected", s.expected},
            {"received", s.received},
            {"missing", s.missing},
            {"over", s.over},
            {"over_qty", s.over},
            {"line_count", s.line_count},
            {"revision", s.revision}};
}

// One barcode's line in a shipment manifest: expected against received, with the resulting missing
// and over counts and a print quantity. Used for detail rows, for the line an add changed and for
// each entry of an add answer's changes.
const Shape kManifestLine = ans::object({{"barcode", ans::text},
                                         {"style_code", ans::text},
                                         {"colour", ans::text},
                                         {"colour_slot", ans::integer},
                                         {"size", ans::text},
                                         {"expected", ans::integer},
                                         {"received", ans::integer},
                                         {"missing", ans::integer},
                                         {"over", ans::integer},
                                         {"print_qty", ans::integer},
                                         {"sort_key", ans::text}});

json manifest_line_json(const domain::ManifestLine& l) {
    return {
        {"barcode", l.barcode}, {"style_code", l.style_code}, {"colour", l.colour},     {"colour_slot", l.colour_slot},
        {"size", l.size},       {"expected", l.expected},     {"received", l.received}, {"missing", l.missing},
        {"over", l.over},       {"print_qty", l.print_qty},   {"sort_key", l.sort_key}};
}

// One line of a draft as an add reports it; origin_country again carries the same value as origin.
const Shape kDraftLine = ans::object({{"shipment_id", ans::text},
                                      {"origin", ans::text},
                                      {"origin_country", ans::text},
                                      {"barcode", ans::text},
                                      {"style_code", ans::text},
                                      {"colour", ans::text},
                                      {"colour_slot", ans::integer},
                                      {"size", ans::text},
                                      {"quantity", ans::integer},
                                      {"print_qty", ans::integer}});

json draft_line_json(const domain::DraftLine& l) {
    return {{"shipment_id", l.shipment_id}, {"origin", l.origin},
            {"origin_country", l.origin},   {"barcode", l.barcode},
            {"style_code", l.style_code},   {"colour", l.colour},
            {"colour_slot", l.colour_slot}, {"size", l.size},
            {"quantity", l.quantity},       {"print_qty", l.print_qty}};
}

// The answer to an add (draft_add_answer). `line` is absent when the add emptied the line.
const Shape kDraftAddAnswer =
    ans::with(kDraftLine, {ans::sometimes("line", kManifestLine),
                           {"revision", ans::integer},
                           {"totals", ans::object({{"pieces", ans::integer}, {"lines", ans::integer}})},
                           {"changes_from", ans::integer},
                           {"changes_complete", ans::boolean},
                           {"changes", ans::list(kManifestLine)}});

// The answer to an add: the added line as before, and what the device draws next without reading
// the draft again: the draft's revision and totals, and the lines changed since the revision the
// device sent (`changes_complete` false: the gap is unknown or too large, read the draft again).
json draft_add_answer(Call& call, const domain::DraftLine& line) {
    // The answer starts from the added draft line, and the add-specific fields are merged into
    // that object.
    json out = draft_line_json(line);
    // draft_changes gets the shipment the line actually landed in, the shipment id the device sent
    // and the device's last seen revision. Either of the last two may be absent, since the device
    // does not have to send them.
    const auto c = domain::draft_changes(call.tx, line.shipment_id, line.barcode, call.text("p_shipment_id"),
                                         call.integer("p_since_revision"));
    // The changed lines are converted before `line` is set. `line` is written only when
    // draft_changes returns one, which matches the `sometimes` entry of kDraftAddAnswer.
    json changed = json::array();
    for (const auto& l : c.changed) changed.push_back(manifest_line_json(l));
    if (c.line) out["line"] = manifest_line_json(*c.line);
    out["revision"] = c.window.revision;
    // Totals are whole-draft counts of pieces and lines, so the device can redraw its header from
    // this answer alone.
    out["totals"] = {{"pieces", c.pieces}, {"lines", c.lines}};
    out["changes_from"] = c.window.from;
    out["changes_complete"] = c.window.complete;
    out["changes"] = changed;
    return out;
}

// Fills the caller's four strings from the call and builds the choice from them. Each caller
// declares those strings just before its domain call, so they stay alive until that call returns.
// Missing text becomes "" and a missing colour slot becomes 0.
domain::ManualChoice manual_choice(const Call& call, std::string& origin, std::string& style, std::string& colour,
                                   std::string& size) {
    origin = call.text("p_origin_country").value_or("");
    style = call.text("p_style_code").value_or("");
    colour = call.text("p_colour").value_or("");
    size = call.text("p_size").value_or("");
    return {origin, style, colour, call.integer("p_colour_slot").value_or(0), size};
}

// The parameters shared by manual preview and manual add; draft_manual builds its own list from
// this one.
const std::vector<Param> kManualParams = {{"p_origin_country", Type::Text, nullptr, false, text_limit::kCode},
                                          {"p_style_code", Type::Text, nullptr, false, text_limit::kCode},
                                          {"p_colour", Type::Text, nullptr, false, text_limit::kName},
                                          {"p_colour_slot", Type::Integer},
                                          {"p_size", Type::Text, nullptr, false, text_limit::kCode}};

// Lists shipments a page at a time for every reader. The owner's page leaves out open drafts
// (sees_drafts), and `total` comes from the domain page, so a client can work out how many pages
// there are.
Function shipments_page() {
    return {"quenor_shipments_page_v314",
            {{"p_limit", Type::Integer, 500}, {"p_offset", Type::Integer, 0}},
            ans::object({{"rows", ans::list(kSummary)}, {"total", ans::integer}}),
            kReaders,
            kBuyerOrCompany,
            store::TxMode::Read,
            [](Call& call) -> json {
                // A requested limit above 1000 is cut to 1000, and a negative offset is read as 0.
                const auto page = domain::list_shipments(call.tx, call.actor, sees_drafts(call),
                                                         clamp_limit(call, 1000), offset_of(call));
                json rows = json::array();
                for (const auto& s : page.rows) rows.push_back(summary_json(s));
                return {{"rows", rows}, {"total", page.total}};
            }};
}

// One shipment with its manifest lines. It checks the same draft rule as the page: an owner asking
// for a shipment that is still building gets the not-found answer, the same one an unknown id
// gives.
Function shipment_detail() {
    return {"quenor_shipment_detail_v314",
            {{"p_shipment_id", Type::Id, nullptr, true}},
            ans::with(kSummary, {{"rows", ans::list(kManifestLine)}, {"read_at", ans::text}}),
            kReaders,
            kBuyerOrCompany,
            store::TxMode::Read,
            [](Call& call) -> json {
                // need_text is used because p_shipment_id is the only parameter and is required
                // for this call.
                const auto d = domain::shipment_detail(call.tx, call.actor, call.need_text("p_shipment_id"));
                if (!sees_drafts(call) && domain::is_building(d.summary.status))
                    throw not_found(msg::kShipmentNotFound);
                json rows = json::array();
                for (const auto& l : d.rows) rows.push_back(manifest_line_json(l));
                json out = summary_json(d.summary);
                out["rows"] = rows;
                // A receiving desk sends this back with its next scan, whose answer then carries
                // the lines changed since (rpc/inventory/receiving_json.hpp).
                out["read_at"] = now_iso();
                return out;
            }};
}

// The SKUs a shipment writer may scan, filtered by origin country and search text, up to 5000
// rows.
Function sku_catalogue() {
    return {
        "quenor_sku_catalogue_v314",
        {{"p_origin_country", Type::Text, nullptr, false, text_limit::kCode},
         {"p_search", Type::Text, nullptr, false, text_limit::kName},
         {"p_limit", Type::Integer, 5000},
         {"p_client_id", Type::Id}},
        ans::object({{"rows", ans::list(ans::object({{"barcode", ans::text},
                                                     {"style_code", ans::text},
                                                     {"colour", ans::text},
                                                     {"colour_slot", ans::integer},
                                                     {"size", ans::text},
                                                     {"origin_country", ans::text},
                                                     {"active", ans::boolean}}))}}),
        kShipmentWriters,
        kOneBuyerNamed,
        store::TxMode::Read,
        [](Call& call) -> json {
            // Each row is reported with active set to true, so a client's active flag is true for
            // every SKU this call returns.
            json rows = json::array();
            for (const auto& k : domain::sku_catalogue(call.tx, call.actor, call.text("p_origin_country").value_or(""),
                                                       call.filter("p_search").value_or(""), clamp_limit(call, 5000)))
                rows.push_back({{"barcode", k.barcode},
                                {"style_code", k.style_code},
                                {"colour", k.colour},
                                {"colour_slot", k.colour_slot},
                                {"size", k.size},
                                {"origin_country", k.origin},
                                {"active", true}});
            return {{"rows", rows}};
        }};
}

// Adds a scanned barcode to the shared draft. The add runs inside add_once, which gets the call
// with its kEventIdParam. The quantity defaults to 1 when p_qty is missing, so a bare scan counts
// one piece.
Function draft_add() {
    return {"quenor_shipment_draft_add_v314",
            {{"p_shipment_id", Type::Id},
             {"p_origin_country", Type::Text, nullptr, false, text_limit::kCode},
             {"p_barcode", Type::Text, nullptr, false, text_limit::kCode},
             {"p_qty", Type::Integer, 1},
             {"p_since_revision", Type::Integer},
             kEventIdParam},
            kDraftAddAnswer,
            // Many devices scan into one draft at once: they wait for each other on its row (a
            // locking write) rather than being refused and run again.
            kShipmentWriters,
            kOneBuyer,
            store::TxMode::LockingWrite,
            [](Call& call) -> json {
                // The inner lambda takes the call again rather than capturing it, so add_once
                // decides which Call it runs on.
                return add_once(call, [](Call& call) {
                    // The draft line returned by add_scanned is passed straight to
                    // draft_add_answer, which reads the draft again in the same transaction to
                    // report totals and changes.
                    return draft_add_answer(call, domain::add_scanned(call.tx, call.actor, call.text("p_shipment_id"),
                                                                      call.text("p_origin_country").value_or(""),
                                                                      call.text("p_barcode").value_or(""),
                                                                      call.integer("p_qty").value_or(1)));
                });
            }};
}

// Searches the style registry for one origin country, returning up to 200 rows (default 30)
// together with the total number of matches.
Function style_search() {
    return {"quenor_shipment_style_search_v334",
            {{"p_origin_country", Type::Text, nullptr, false, text_limit::kCode},
             {"p_search", Type::Text, nullptr, false, text_limit::kName},
             {"p_limit", Type::Integer, 30}},
            ans::object({{"rows", ans::list(ans::object({{"style_code", ans::text},
                                                         {"style_name", ans::text},
                                                         {"department", ans::text},
                                                         {"year", ans::or_null(ans::integer)},
                                                         {"po_number", ans::text},
                                                         {"active_sku_count", ans::integer}}))},
                         {"total", ans::integer}}),
            kShipmentWriters,
            kOneBuyer,
            store::TxMode::Read,
            [](Call& call) -> json {
                // require_origin checks the origin text before any search runs. An empty origin
                // reaches it as "".
                const auto& origin = domain::require_origin(call.text("p_origin_country").value_or(""));
                const auto found = domain::search_styles(call.tx, call.actor, origin,
                                                         call.filter("p_search").value_or(""), clamp_limit(call, 200));
                json rows = json::array();
                for (const auto& s : found.rows)
                    rows.push_back({{"style_code", s.style_code},
                                    {"style_name", s.style_name},
                                    {"department", s.department},
                                    {"year", s.year ? json(*s.year) : json(nullptr)},
                                    {"po_number", s.po_number},
                                    {"active_sku_count", s.active_sku_count}});
                return {{"rows", rows}, {"total", found.total}};
            }};
}

// Shows the barcode and line that a manual choice resolves to, without writing anything (a read
// transaction), so a device can confirm the choice before adding it.
Function manual_preview() {
    return {"quenor_shipment_manual_preview_v322",
            kManualParams,
            ans::object({{"barcode", ans::text},
                         {"style_code", ans::text},
                         {"colour", ans::text},
                         {"colour_slot", ans::integer},
                         {"size", ans::text},
                         {"origin", ans::text}}),
            kShipmentWriters,
            kOneBuyer,
            store::TxMode::Read,
            [](Call& call) -> json {
                // These strings must outlive the preview_manual call, because manual_choice builds
                // the choice from them.
                std::string origin, style, colour, size;
                const auto line =
                    domain::preview_manual(call.tx, call.actor, manual_choice(call, origin, style, colour, size));
                return {{"barcode", line.barcode}, {"style_code", line.style_code},
                        {"colour", line.colour},   {"colour_slot", line.colour_slot},
                        {"size", line.size},       {"origin", line.origin}};
            }};
}

// Same answer as a scan add, but the line comes from a manual choice. The parameter list is the
// shared manual parameters with p_shipment_id put first and p_qty, p_since_revision and the event
// id added at the end.
Function draft_manual() {
    std::vector<Param> params = kManualParams;
    params.insert(params.begin(), {"p_shipment_id", Type::Id});
    params.push_back({"p_qty", Type::Integer});
    params.push_back({"p_since_revision", Type::Integer});
    params.push_back(kEventIdParam);
    return {"quenor_shipment_draft_manual_v322",
            params,
            kDraftAddAnswer,
            kShipmentWriters,
            kOneBuyer,
            store::TxMode::Write,
            [](Call& call) -> json {
                // Unlike a scan, a missing p_qty reaches add_manual as 0, not 1.
                return add_once(call, [](Call& call) {
                    std::string origin, style, colour, size;
                    return draft_add_answer(call, domain::add_manual(call.tx, call.actor, call.text("p_shipment_id"),
                                                                     manual_choice(call, origin, style, colour, size),
                                                                     call.integer("p_qty").value_or(0)));
                });
            }};
}

// Sets one draft line's quantity directly, by shipment and barcode. Both the shipment id and the
// quantity are required (need_text, need_integer), so a call missing either is refused before the
// domain code runs.
Function draft_set_qty() {
    return {
        "quenor_shipment_draft_set_qty_v321",
        {{"p_shipment_id", Type::Id, nullptr, true},
         {"p_barcode", Type::Text, nullptr, false, text_limit::kCode},
         {"p_qty", Type::Integer, nullptr, true}},
        ans::object(
            {{"shipment_id", ans::text}, {"barcode", ans::text}, {"quantity", ans::integer}, {"message", ans::text}}),
        kShipmentWriters,
        kOneBuyer,
        store::TxMode::Write,
        [](Call& call) -> json {
            const auto a = domain::set_draft_quantity(call.tx, call.actor, call.need_text("p_shipment_id"),
                                                      call.text("p_barcode").value_or(""), call.need_integer("p_qty"));
            return {{"shipment_id", a.shipment_id},
                    {"barcode", a.barcode},
                    {"quantity", a.quantity},
                    {"message", a.message}};
        }};
}

// Dispatches a shipment. The answer carries the shipment id twice, as shipment_id and as id, along
// with its new status, timestamps and the piece and line counts.
Function dispatch() {
    return {"quenor_shipment_dispatch_v314",
            {{"p_shipment_id", Type::Id, nullptr, true}},
            ans::object({{"shipment_id", ans::text},
                         {"id", ans::text},
                         {"status", ans::text},
                         {"reference", ans::text},
                         {"confirmed_at", ans::text},
                         {"dispatched_at", ans::text},
                         {"pieces", ans::integer},
                         {"lines", ans::integer},
                         {"message", ans::text}}),
            kShipmentWriters,
            kOneBuyer,
            store::TxMode::Write,
            [](Call& call) -> json {
                const auto d = domain::dispatch(call.tx, call.actor, call.need_text("p_shipment_id"));
                return {{"shipment_id", d.shipment_id},
                        {"id", d.shipment_id},
                        {"status", d.status},
                        {"reference", d.reference},
                        {"confirmed_at", d.confirmed_at},
                        {"dispatched_at", d.dispatched_at},
                        {"pieces", d.pieces},
                        {"lines", d.lines},
                        {"message", d.message}};
            }};
}

// The sample shipment counterpart of kSummary; again origin_country repeats origin.
const Shape kSampleSummary = ans::object({{"id", ans::text},
                                          {"origin", ans::text},
                                          {"origin_country", ans::text},
                                          {"status", ans::text},
                                          {"reference", ans::text},
                                          {"piece_count", ans::integer},
                                          {"line_count", ans::integer},
                                          {"created_at", ans::text},
                                          {"confirmed_at", ans::or_null(ans::text)},
                                          {"dispatched_at", ans::or_null(ans::text)},
                                          {"revision", ans::integer}});

json sample_summary_json(const domain::SampleSummary& s) {
    return {{"id", s.id},
            {"origin", s.origin},
            {"origin_country", s.origin},
            {"status", s.status},
            {"reference", s.reference},
            {"piece_count", s.piece_count},
            {"line_count", s.line_count},
            {"created_at", s.created_at},
            {"confirmed_at", opt(s.confirmed_at)},
            {"dispatched_at", opt(s.dispatched_at)},
            {"revision", s.revision}};
}

// Pages sample shipments with the same limit, offset and draft rules as shipments_page.
Function sample_shipments_page() {
    return {"quenor_sample_shipments_page_v347",
            {{"p_limit", Type::Integer, 500}, {"p_offset", Type::Integer, 0}},
            ans::object({{"rows", ans::list(kSampleSummary)}, {"total", ans::integer}}),
            kReaders,
            kBuyerOrCompany,
            store::TxMode::Read,
            [](Call& call) -> json {
                const auto page = domain::list_sample_shipments(call.tx, call.actor, sees_drafts(call),
                                                                clamp_limit(call, 1000), offset_of(call));
                json rows = json::array();
                for (const auto& s : page.rows) rows.push_back(sample_summary_json(s));
                return {{"rows", rows}, {"total", page.total}};
            }};
}

// One sample shipment with its lines, written by sample_line_json from the shared sample line
// file. The owner cannot see a sample shipment that is still building, and gets the
// sample-specific not-found message instead.
Function sample_shipment_detail() {
    return {"quenor_sample_shipment_detail_v417",
            {{"p_sample_shipment_id", Type::Id, nullptr, true}},
            ans::with(kSampleSummary, {{"rows", ans::list(sample_line_shape())}}),
            kReaders,
            kBuyerOrCompany,
            store::TxMode::Read,
            [](Call& call) -> json {
                const auto d =
                    domain::sample_shipment_detail(call.tx, call.actor, call.need_text("p_sample_shipment_id"));
                if (!sees_drafts(call) && domain::is_building(d.summary.status))
                    throw not_found(msg::kSampleShipmentNotFound);
                json rows = json::array();
                for (const auto& l : d.rows) rows.push_back(sample_line_json(l));
                json out = sample_summary_json(d.summary);
                out["rows"] = rows;
                return out;
            }};
}

}  // namespace

// Builds each of the eleven shipment functions once and moves it into the registry.
void register_shipments(Registry& r) {
    for (auto f : {shipments_page(), shipment_detail(), sku_catalogue(), draft_add(), style_search(), manual_preview(),
                   draft_manual(), draft_set_qty(), dispatch(), sample_shipments_page(), sample_shipment_detail()})
        r.add(std::move(f));
}

}  // namespace quenor::rpc
