// The Excel workbook of a shipment, built from the stored manifest as it is now: a "Summary"
// sheet, the "Manifest" sheet with the manifest CSV's columns, and a "Shopify Preview" sheet
// with the Shopify product CSV's columns. Numbers are written as numbers and every text as text,
// so a colour typed as "=HYPERLINK(...)" or "+cmd" stays inert text when the file is opened.
#pragma once

#include <optional>
#include <string>

#include "domain/shipments/shipments.hpp"
#include "store/db.hpp"

namespace quenor::domain {

struct ShipmentExport {
    std::string buyer_name;
    ShipmentSummary summary;
    std::vector<ManifestLine> rows;  // in export order (export_values.hpp)
};

/// The shipment and its current lines, scoped like its detail: another buyer's shipment, an
/// unknown id and, for the owner (who reads confirmed shipments only), an open draft are
/// "Shipment not found.".
ShipmentExport load_shipment_export(store::Tx& tx, const Actor& actor, const std::string& shipment_id);

/// The workbook's bytes (.xlsx).
std::string manifest_workbook(const ShipmentExport& shipment);

inline constexpr const char* kWorkbookMediaType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

}  // namespace quenor::domain
