// Sample shipments as every workspace reads them: the list and one shipment's lines.
// (Building sample drafts and confirming them are separate functions.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/identity/identity.hpp"
#include "store/db.hpp"

namespace quenor::domain {

struct SampleSummary {
    std::string id, origin, status, reference, created_at;
    std::optional<std::string> confirmed_at, dispatched_at;
    std::int64_t piece_count = 0, line_count = 0;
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
};

struct SampleDetail {
    SampleSummary summary;
    std::vector<SampleLine> rows;  // by style, colour slot, size, stage; emptied lines left out
};

SampleDetail sample_shipment_detail(store::Tx& tx, const Actor& actor,
                                    const std::string& sample_shipment_id);

/// The label and export code of a sample stage ("fit" -> "Fit Sample", "FIT").
std::string sample_stage_label(const std::string& stage);
std::string sample_stage_code(const std::string& stage);

}  // namespace quenor::domain
