// The values the manifest exports share with the page's CSV files: the export form of a style
// code, the product handle, the size rank and the line order, so the workbook reads like the
// CSV files made from the same manifest.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "domain/shipments/sample_shipments.hpp"
#include "domain/shipments/shipments.hpp"

namespace quenor::domain {

/// Upper case, trimmed; "H", two digits, at most one separator ("-", "_" or a blank), three
/// digits and at most one letter become "H26-018" / "H26-025M"; anything else stays as it is.
std::string export_style_code(std::string_view style_code);

/// "<buyer>-<export style code>" lower case, each run of characters other than a-z and 0-9
/// made one "-", no "-" at either end. A buyer without a name counts as "buyer".
std::string export_handle(std::string_view buyer_name, std::string_view style_code);

/// XXS 0 .. XXXXXL 9 (any letter case); any other size 999, after all of them.
int export_size_rank(std::string_view size);

/// Each run of white space made one "-" (tags).
std::string dashed(std::string_view text);

/// Manifest lines in export order: export style code, colour, size rank, barcode (texts
/// alphabetically without regard to letter case); full ties keep the given order.
std::vector<ManifestLine> export_order(std::vector<ManifestLine> rows);

/// Sample lines in export order: export style code, sample stage, size rank, barcode.
std::vector<SampleLine> sample_export_order(std::vector<SampleLine> rows);

}  // namespace quenor::domain
