// Sample shipments as every workspace reads them: the list and one shipment's lines.
// (Building sample drafts and confirming them are separate functions.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/identity/identity.hpp"
#include "domain/shipments/revisions.hpp"
#include "store/db.hpp"

namespace quenor::domain {

struct SampleSummary {
    std::string id, origin, status, reference, created_at;
    std::optional<std::string> confirmed_at, dispatched_at;
    std::int64_t piece_count = 0, line_count = 0;
    std::int64_t revision = 0;  // increased by every change to the shipment or its lines
};

struct SamplePage {
    std::vector<SampleSummary> rows;
    std::int64_t total = 0;
};

/// Sample shipments newest first, open sample drafts included when `include_drafts`.
/// `client_id` nothing: company-wide.
SamplePage list_sample_shipments(store::Tx& tx, const Actor& actor,
                                 bool include_drafts, std::int64_t limit, std::int64_t offset);

struct SampleLine {
    std::string sample_sku, barcode, style_code, colour, sample_stage, sample_label,
        sample_stage_code, size;
    int colour_slot = 0;
    std::int64_t quantity = 0;
    std::string sort_key;  // the line's place in the table: lines sort by it as text
};

struct SampleDetail {
    SampleSummary summary;
    std::vector<SampleLine> rows;  // by style, colour slot, size, stage; emptied lines left out
};

SampleDetail sample_shipment_detail(store::Tx& tx, const Actor& actor,
                                    const std::string& sample_shipment_id);

/// What a device draws after a change to a sample draft it shows (as DraftChanges for production):
/// totals, the lines changed since the revision it has drawn (emptied ones with quantity 0), and
/// the line of `sample_sku`, the one it just changed.
struct SampleDraftChanges {
    ChangeWindow window;
    std::int64_t pieces = 0, lines = 0;
    std::vector<SampleLine> changed;
    std::optional<SampleLine> line;
};

SampleDraftChanges sample_draft_changes(store::Tx& tx, const std::string& draft_id, const std::string& sample_sku,
                                        const std::optional<std::string>& seen_draft,
                                        const std::optional<std::int64_t>& seen_revision);

/// The label and export code of a sample stage ("fit" -> "Fit Sample", "FIT").
std::string sample_stage_label(const std::string& stage);
std::string sample_stage_code(const std::string& stage);

}  // namespace quenor::domain
