// What the labels of a shipment, a sample shipment or a fabric lot say, and how many of each:
// a garment line gives its manifest's Print Qty of labels (the line's garments plus the spares,
// print_quantity in domain/shipments/shipments.hpp), in the manifest's export order; a sample
// line the same for its sample quantity, marked SAMPLE; a fabric lot one label per roll.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "domain/files/label_pdf.hpp"
#include "domain/identity/identity.hpp"
#include "store/db.hpp"

namespace quenor::domain {

/// The most labels one file holds: enough for the largest manifests, small enough that the file
/// stays well under the download hand-off's size limit and is built in seconds.
inline constexpr std::int64_t kMostLabelsPerFile = 20'000;

struct LabelSet {
    std::string name;  // the shipment's reference or the lot's code
    std::vector<LabelRun> runs;
    std::int64_t count = 0;  // labels in all
};

/// The garment labels of a confirmed production shipment of the actor's buyer (the owner: of any
/// buyer). Another buyer's or an unknown shipment is "Shipment not found." (as is a draft for the
/// owner, who does not see drafts); a draft is refused until it is confirmed.
LabelSet shipment_labels(store::Tx& tx, const Actor& actor, const std::string& shipment_id);

/// The same for a confirmed sample shipment; each label also says SAMPLE and the sample stage.
LabelSet sample_labels(store::Tx& tx, const Actor& actor, const std::string& sample_shipment_id);

/// One label per roll of a fabric lot, by roll number: the roll's EAN, the lot, the fabric and the
/// roll's length as received.
LabelSet fabric_lot_labels(store::Tx& tx, const std::string& lot_id);

}  // namespace quenor::domain
