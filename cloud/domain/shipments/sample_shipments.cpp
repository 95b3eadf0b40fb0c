#include "domain/shipments/sample_shipments.hpp"

#include "core/api_error.hpp"
#include "domain/catalogue/values.hpp"
#include "domain/shipments/shipment_messages.hpp"
#include "domain/shipments/shipment_status.hpp"

namespace quenor::domain {
namespace {

constexpr const char* kSampleSummarySelect =
    "SELECT s.id AS id, s.origin_country AS origin, s.status AS status,"
    " coalesce(s.reference, '') AS reference, s.created_at AS created_at,"
    " s.confirmed_at AS confirmed_at, s.dispatched_at AS dispatched_at,"
    " coalesce(sum(l.quantity), 0) AS piece_count,"
    " count(CASE WHEN l.quantity > 0 THEN 1 END) AS line_count, count(*) OVER () AS total"
    " FROM sample_shipments s LEFT JOIN sample_shipment_lines l ON l.sample_shipment_id = s.id";

SampleSummary sample_summary_from(const store::Row& r) {
    return {r.text("id"),           r.text("origin"),           r.text("status"),
            r.text("reference"),    r.text("created_at"),       r.opt_text("confirmed_at"),
            r.opt_text("dispatched_at"), r.integer("piece_count"), r.integer("line_count")};
}

struct Stage {
    const char* stage;
    const char* label;
    const char* code;
};
constexpr Stage kStages[] = {{"development", "Development Sample", "DEV"},
                             {"fit", "Fit Sample", "FIT"},
                             {"pre_production", "Pre Production Sample", "PP"}};

}  // namespace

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
    const std::optional<std::string> client_id = actor.buyer();
    SamplePage page;
    for (const auto& r : tx.query(std::string(kSampleSummarySelect) +
                                      " WHERE (CAST(?1 AS TEXT) IS NULL OR s.client_id = ?1) AND (?4 = 1 OR s.status <> " + kBuildingSql + ")"
                                      " GROUP BY s.id"
                                      " ORDER BY coalesce(s.dispatched_at, s.confirmed_at, s.created_at) DESC,"
                                      " s.id DESC LIMIT ?2 OFFSET ?3",
                                  {store::opt(client_id), limit, offset, std::int64_t{include_drafts ? 1 : 0}})) {
        page.rows.push_back(sample_summary_from(r));
        page.total = r.integer("total");
    }
    return page;
}

SampleDetail sample_shipment_detail(store::Tx& tx, const Actor& actor,
                                    const std::string& id) {
    const std::optional<std::string> client_id = actor.buyer();
    auto head = tx.query_one(std::string(kSampleSummarySelect) + " WHERE s.id = ?1 GROUP BY s.id", {id});
    auto owner = tx.query_one("SELECT client_id FROM sample_shipments WHERE id = ?1", {id});
    if (!head || !owner || (client_id && owner->text(0) != *client_id))
        throw not_found(msg::kSampleShipmentNotFound);
    SampleDetail d;
    d.summary = sample_summary_from(*head);
    for (const auto& r : tx.query(
             "SELECT sample_sku, coalesce(barcode, ''), style_code, colour, sample_stage, size,"
             " coalesce(colour_slot, 0), quantity FROM sample_shipment_lines"
             " WHERE sample_shipment_id = ?1 AND quantity > 0"
             " ORDER BY style_key, colour_slot, " + size_rank_sql("size") + ", sample_stage",
             {id})) {
        const std::string stage = r.text(4);
        d.rows.push_back({r.text(0), r.text(1), r.text(2), r.text(3), stage, sample_stage_label(stage),
                          sample_stage_code(stage), r.text(5), static_cast<int>(r.integer(6)),
                          r.integer(7)});
    }
    return d;
}

}  // namespace quenor::domain
