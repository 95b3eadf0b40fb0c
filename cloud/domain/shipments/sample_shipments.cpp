/*
 * Reads sample shipments three ways: as a list, as one shipment's detail, and as a device's redraw
 * after a change to a draft. The list and the detail share one summary SELECT, to which each
 * caller appends its own WHERE and GROUP BY s.id. Every line read goes through sample_lines, which
 * orders the rows and builds each line's sort_key. The stage table maps stored stage values to
 * labels and export codes. The list and the detail filter by the actor's buyer when actor.buyer()
 * gives one.
 */
#include "domain/shipments/sample_shipments.hpp"

#include <cstdio>

#include "core/api_error.hpp"
#include "domain/catalogue/values.hpp"
#include "domain/shipments/shipment_messages.hpp"
#include "domain/shipments/shipment_status.hpp"
#include "store/conditions.hpp"

namespace quenor::domain {
namespace {

// piece_count sums every line, including emptied ones, while line_count counts only lines above 0.
// The LEFT JOIN gives a shipment with no lines one row, with 0 pieces and 0 lines. count(*) OVER
// () runs after grouping and before LIMIT/OFFSET, so each row carries the number of matching
// shipments.
constexpr const char* kSampleSummarySelect =
    "SELECT s.id AS id, s.origin_country AS origin, s.status AS status,"
    " coalesce(s.reference, '') AS reference, s.created_at AS created_at,"
    " s.confirmed_at AS confirmed_at, s.dispatched_at AS dispatched_at,"
    " coalesce(sum(l.quantity), 0) AS piece_count,"
    " count(CASE WHEN l.quantity > 0 THEN 1 END) AS line_count, count(*) OVER () AS total,"
    " s.revision AS revision"
    " FROM sample_shipments s LEFT JOIN sample_shipment_lines l ON l.sample_shipment_id = s.id";

// The braces fill SampleSummary by position, so this order must follow its declaration.
SampleSummary sample_summary_from(const store::Row& r) {
    return {r.text("id"),           r.text("origin"),           r.text("status"),
            r.text("reference"),    r.text("created_at"),       r.opt_text("confirmed_at"),
            r.opt_text("dispatched_at"), r.integer("piece_count"), r.integer("line_count"),
            r.integer("revision")};
}

struct Stage {
    const char* stage;
    const char* label;
    const char* code;
};
// The first field is the stored value; the label and the code are derived from it here.
constexpr Stage kStages[] = {{"development", "Development Sample", "DEV"},
                             {"fit", "Fit Sample", "FIT"},
                             {"pre_production", "Pre Production Sample", "PP"}};

// Sample lines of a draft or shipment in table order (style, colour slot, size, stage); `filter`
// narrows them (SQL, ?2 on).
std::vector<SampleLine> sample_lines(store::Tx& tx, const std::string& id, const std::string& filter,
                                     std::vector<store::Value> params);

}  // namespace

// An unknown stage gives an empty label, and sample_stage_code likewise gives an empty code.
std::string sample_stage_label(const std::string& stage) {
    for (const auto& s : kStages)
        if (stage == s.stage) return s.label;
    return "";
}

std::string sample_stage_code(const std::string& stage) {
    for (const auto& s : kStages)
        if (stage == s.stage) return s.code;
    return "";
}

SamplePage list_sample_shipments(store::Tx& tx, const Actor& actor,
                                 bool include_drafts, std::int64_t limit, std::int64_t offset) {
    // Per case, so that each walks its index in the list order (as the production list does).
    store::Conditions c;
    // An actor with a buyer sees only that buyer's shipments; without one the list is
    // company-wide.
    if (const auto client_id = actor.buyer()) c.add("s.client_id = " + c.bind(*client_id));
    if (!include_drafts) c.add("s.status <> " + kBuildingSql);
    // Limit and offset are bound through the same Conditions, so they go in as statement
    // parameters rather than as text.
    const std::string page_sql = std::string(kSampleSummarySelect) + c.where() +
                                 " GROUP BY s.id"
                                 " ORDER BY coalesce(s.dispatched_at, s.confirmed_at, s.created_at) DESC,"
                                 " s.id DESC LIMIT " + c.bind(limit) + " OFFSET " + c.bind(offset);
    SamplePage page;
    for (const auto& r : tx.query(page_sql, c.params())) {
        page.rows.push_back(sample_summary_from(r));
        // total repeats on every row, so an empty page (an offset past the end) leaves it at 0
        // even when shipments exist.
        page.total = r.integer("total");
    }
    return page;
}

SampleDetail sample_shipment_detail(store::Tx& tx, const Actor& actor,
                                    const std::string& id) {
    const std::optional<std::string> client_id = actor.buyer();
    auto head = tx.query_one(std::string(kSampleSummarySelect) + " WHERE s.id = ?1 GROUP BY s.id", {id});
    auto owner = tx.query_one("SELECT client_id FROM sample_shipments WHERE id = ?1", {id});
    // A shipment of another buyer answers the same not-found as a missing one, so its existence is
    // not revealed.
    if (!head || !owner || (client_id && owner->text("client_id") != *client_id))
        throw not_found(msg::kSampleShipmentNotFound);
    SampleDetail d;
    d.summary = sample_summary_from(*head);
    // Lines at quantity 0 are left out of the detail, though their rows remain.
    d.rows = sample_lines(tx, id, "quantity > 0", {});
    return d;
}

namespace {

std::vector<SampleLine> sample_lines(store::Tx& tx, const std::string& id, const std::string& filter,
                                     std::vector<store::Value> params) {
    // The shipment id takes ?1, so every caller's filter parameters start at ?2.
    params.insert(params.begin(), id);
    std::vector<SampleLine> out;
    for (const auto& r : tx.query(
             "SELECT sample_sku, coalesce(barcode, '') AS barcode, style_code, style_key, colour, sample_stage, size,"
             " coalesce(colour_slot, 0) AS colour_slot, quantity FROM sample_shipment_lines"
             " WHERE sample_shipment_id = ?1 AND " + filter +
                 " ORDER BY style_key, colour_slot, " + size_rank_sql("size") + ", sample_stage",
             params)) {
        const std::string stage = r.text("sample_stage");
        SampleLine line{r.text("sample_sku"), r.text("barcode"), r.text("style_code"), r.text("colour"), stage,
                        sample_stage_label(stage), sample_stage_code(stage), r.text("size"),
                        static_cast<int>(r.integer("colour_slot")), r.integer("quantity")};
        // Ordered as the query orders: style, slot, size rank, stage.
        const auto rank = size_index(line.size);
        char middle[16];
        // For slot 3 and a size at index 1, this writes "\x01003002\x01" between the style key and
        // the stage. A size with no index takes 000. Three digits keep values up to 999 in numeric
        // order as text. The \x01 separators sort below printable characters, so a style key that
        // is a prefix of another sorts first.
        std::snprintf(middle, sizeof middle, "\x01%03d%03d\x01", line.colour_slot, rank ? *rank + 1 : 0);
        line.sort_key = r.text("style_key") + middle + stage;
        out.push_back(std::move(line));
    }
    return out;
}

}  // namespace

SampleDraftChanges sample_draft_changes(store::Tx& tx, const std::string& draft_id, const std::string& sample_sku,
                                        const std::optional<std::string>& seen_draft,
                                        const std::optional<std::int64_t>& seen_revision) {
    SampleDraftChanges c;
    // Taken in the same transaction as the line reads below, so the window and the lines agree.
    c.window = change_window(tx, kSampleShipmentRevisions, draft_id, seen_draft, seen_revision);
    // Counted as in the summary: pieces include every line, lines only those above 0.
    const auto sums = tx.query_one("SELECT coalesce(sum(quantity), 0) AS pieces,"
                                   " count(CASE WHEN quantity > 0 THEN 1 END) AS lines"
                                   " FROM sample_shipment_lines WHERE sample_shipment_id = ?1",
                                   {draft_id});
    c.pieces = sums->integer("pieces");
    c.lines = sums->integer("lines");
    // This filter keeps lines at quantity 0, so a device receives emptied lines and can remove
    // them.
    if (c.window.complete) c.changed = sample_lines(tx, draft_id, "revision > ?2", {c.window.from});
    // With no matching row, line stays empty; were several to match, the last in table order would
    // be kept.
    for (auto& l : sample_lines(tx, draft_id, "sample_sku = ?2", {sample_sku})) c.line = std::move(l);
    return c;
}

}  // namespace quenor::domain
