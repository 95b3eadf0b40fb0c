// Labels as a PDF drawn with cairo: each label an EAN-13 to the standard's geometry (module width,
// longer guard bars, quiet zones, the human-readable digits) under two rows of text. Two layouts:
// an A4 sheet of 3 x 8 labels for office printers, and single 50 x 30 mm labels (one a page)
// for thermal label printers, whose bars fall on whole dots of a 203 dpi print head.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenor::domain {

/// What one label shows. Texts too long for their place are set smaller, then shortened with "…".
struct LabelFace {
    std::string barcode;        // 13 digits
    std::string title, corner;  // first row, bold: left and right
    std::string detail, note;   // second row: left and right
    std::string tag;            // in reverse before the title ("SAMPLE FIT"); none when empty
};

/// `copies` labels of one face, one after the other.
struct LabelRun {
    LabelFace face;
    std::int64_t copies = 0;
};

enum class LabelLayout { A4Sheet, Single50x30 };

/// "a4" or "50x30" (as the page sends them); nothing for any other name.
std::optional<LabelLayout> label_layout_named(std::string_view name);
/// "a4" or "50x30".
const char* label_layout_name(LabelLayout layout);

/// Labels each sheet of the layout holds (24 or 1).
int labels_per_page(LabelLayout layout);

/// The PDF of the runs in order: on the A4 sheet row by row, left to right, a new sheet after
/// every 24; in the 50 x 30 mm layout one label a page. `title` goes into the document's
/// properties. Throws std::invalid_argument for a barcode that is not a valid EAN-13.
std::string labels_pdf(const std::vector<LabelRun>& runs, LabelLayout layout, const std::string& title);

inline constexpr const char* kPdfMediaType = "application/pdf";

}  // namespace quenor::domain
