/*
 * Builds a shipment's .xlsx with libxlsxwriter, which writes only to a file path.
 * manifest_workbook opens a workbook on a TempFile path, adds three shared formats, and fills the
 * Summary, Manifest and Shopify Preview sheets through Sheet. Sheet tracks the next row and each
 * column's widest shown value, then sets widths and a filter in finish. Closing the workbook
 * writes the file; its bytes are read back, and the file is removed when TempFile leaves scope.
 * load_shipment_export supplies the data: the detail scoped to the actor, the buyer's name and the
 * lines in export order.
 */
#include "domain/files/manifest_workbook.hpp"

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "domain/catalogue/values.hpp"
#include "domain/files/export_values.hpp"
#include "domain/shipments/shipment_messages.hpp"
#include "domain/shipments/shipment_status.hpp"

namespace quenor::domain {
namespace {

namespace fs = std::filesystem;

// Every library call that returns an lxw_error goes through here, so a failure becomes a
// runtime_error naming the step.
void check(lxw_error e, const char* what) {
    if (e != LXW_NO_ERROR) throw std::runtime_error(std::string("workbook: ") + what + ": " + lxw_strerror(e));
}

// How the workbook shows a moment: the records keep UTC, and the cell says so.
constexpr const char* kMomentFormat = "yyyy-mm-dd hh:mm:ss \"UTC\"";

// One worksheet written row by row. Texts always go in as text cells (never as formulas), and
// each column is made as wide as its longest value so the sheet reads well when opened.
class Sheet {
public:
    // workbook_add_worksheet returns null on failure, for instance on a name the library rejects.
    // The worksheet belongs to the workbook and is never freed here.
    Sheet(lxw_workbook* book, const char* name, lxw_format* header)
        : ws_(workbook_add_worksheet(book, name)), header_(header) {
        if (!ws_) throw std::runtime_error(std::string("workbook: cannot add sheet ") + name);
    }

    // Must be called before any data row, because it writes at the current row and freezes and
    // filters from row 0. It records columns_ for finish's filter.
    void header_row(const std::vector<const char*>& titles) {
        for (std::size_t c = 0; c < titles.size(); ++c) cell_text(c, titles[c], header_);
        columns_ = titles.size();
        next_row();
        worksheet_freeze_panes(ws_, 1, 0);
    }
    void text(std::size_t col, const std::string& value, lxw_format* f = nullptr) { cell_text(col, value, f); }
    void number(std::size_t col, double value, lxw_format* f = nullptr) {
        check(worksheet_write_number(ws_, row_, static_cast<lxw_col_t>(col), value, f), "number");
        // The width is guessed from the %g form of the value: 1500 gives "1500", four characters.
        char shown[32];
        widen(col, static_cast<std::size_t>(std::snprintf(shown, sizeof shown, "%g", value)));
    }
    // A moment stored as UTC ISO-8601 text, as a date cell (shown in `f`, which names UTC); a
    // missing or unreadable moment leaves the cell blank.
    void moment(std::size_t col, const std::string& iso, lxw_format* f) {
        lxw_datetime when{};
        double seconds = 0;
        // All six fields must parse. A trailing zone letter is ignored, and an empty or unreadable
        // text matches fewer than six, so the cell stays blank and the column is not widened.
        if (std::sscanf(iso.c_str(), "%4d-%2d-%2dT%2d:%2d:%lf", &when.year, &when.month, &when.day, &when.hour,
                        &when.min, &seconds) != 6)
            return;
        // Fractional seconds are dropped: 56.789 becomes 56.
        when.sec = std::floor(seconds);  // to the second, as shown
        check(worksheet_write_datetime(ws_, row_, static_cast<lxw_col_t>(col), &when, f), "date");
        // The shown width is estimated from the length of the format string.
        widen(col, std::string_view(kMomentFormat).size());
    }
    void next_row() { ++row_; }
    // Column widths from the content, and a filter over the table when it has a header row.
    void finish(double most = 60) {
        // Each width is chars × 1.1 + 2, clamped to 8..most. For example, 20 characters give 24, 3
        // characters give 5.3 and so 8, and 100 characters with most 60 give 60.
        for (std::size_t c = 0; c < widths_.size(); ++c)
            check(worksheet_set_column(ws_, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                       std::clamp(widths_[c] * 1.1 + 2, 8.0, most), nullptr),
                  "column width");
        // row_ is one past the last written row, so after a header and n lines the filter spans
        // rows 0..n. The sheet needs at least one data line, and a sheet with no header (Summary)
        // gets none.
        if (columns_ > 0 && row_ > 1)
            check(worksheet_autofilter(ws_, 0, 0, row_ - 1, static_cast<lxw_col_t>(columns_ - 1)), "filter");
    }

private:
    void cell_text(std::size_t col, const std::string& value, lxw_format* f) {
        // Every text is written with write_string, so a value starting with "=" never becomes a
        // formula. An empty value writes nothing, unless a format is given; then a formatted blank
        // keeps the header style on empty header cells.
        if (!value.empty())
            check(worksheet_write_string(ws_, row_, static_cast<lxw_col_t>(col), value.c_str(), f), "text");
        else if (f)
            check(worksheet_write_blank(ws_, row_, static_cast<lxw_col_t>(col), f), "blank");
        widen(col, shown_length(value));
    }
    // Characters as shown (UTF-8 continuation bytes do not count).
    static std::size_t shown_length(const std::string& s) {
        // Only bytes of the form 10xxxxxx are skipped, so "·" (two bytes in UTF-8) counts as one
        // character.
        return static_cast<std::size_t>(
            std::count_if(s.begin(), s.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; }));
    }
    void widen(std::size_t col, std::size_t chars) {
        // widths_ grows on demand, so a column written only on some rows, such as Shopify's
        // product cells, still gets a width.
        if (widths_.size() <= col) widths_.resize(col + 1, 0);
        widths_[col] = std::max(widths_[col], static_cast<double>(chars));
    }

    lxw_worksheet* ws_;
    lxw_format* header_;
    // The row the next write lands on; only next_row moves it.
    lxw_row_t row_ = 0;
    std::size_t columns_ = 0;
    std::vector<double> widths_;
};

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

// Drafts may have no reference yet, so each sheet supplies its own fallback.
std::string reference_or(const ShipmentExport& s, const char* fallback) {
    return s.summary.reference.empty() ? fallback : s.summary.reference;
}

// Writes label/value pairs down columns 0 and 1: texts, then moments, then figures, then the
// export time. There is no header_row, so this sheet gets no frozen row or filter.
void write_summary(Sheet& sheet, const ShipmentExport& s, lxw_format* label, lxw_format* moment) {
    std::int64_t print = 0;
    // The print total is summed from the lines rather than stored, so it always matches the
    // Manifest sheet's Print Qty column.
    for (const auto& l : s.rows) print += l.print_qty;
    const std::vector<std::pair<const char*, std::string>> texts = {
        {"Buyer", s.buyer_name.empty() ? "Buyer" : s.buyer_name},
        {"Shipment Reference", reference_or(s, "DRAFT")},
        {"Origin", s.summary.origin},
        {"From Location", s.summary.from_location},
        {"Status", upper(s.summary.status)},
    };
    // A moment not yet reached passes "", which moment() leaves blank.
    const std::vector<std::pair<const char*, std::string>> moments = {
        {"Created", s.summary.created_at},
        {"Confirmed", s.summary.confirmed_at.value_or("")},
        {"Dispatched", s.summary.dispatched_at.value_or("")},
        {"Closed", s.summary.closed_at.value_or("")},
    };
    const std::vector<std::pair<const char*, std::int64_t>> figures = {
        {"SKU Lines", static_cast<std::int64_t>(s.rows.size())},
        {"Garment Qty (Expected)", s.summary.expected},
        {"Print Qty (+3)", print},
        {"Received", s.summary.received},
        {"Missing", s.summary.missing},
        {"Extra", s.summary.over},
    };
    for (const auto& [name, value] : texts) {
        sheet.text(0, name, label);
        sheet.text(1, value);
        sheet.next_row();
    }
    for (const auto& [name, value] : moments) {
        sheet.text(0, name, label);
        sheet.moment(1, value, moment);
        sheet.next_row();
    }
    for (const auto& [name, value] : figures) {
        sheet.text(0, name, label);
        sheet.number(1, static_cast<double>(value));
        sheet.next_row();
    }
    sheet.text(0, "Exported", label);
    sheet.moment(1, now_iso(), moment);
    // The cap is 80 rather than 60 because long buyer names and references sit in column 1.
    sheet.finish(80);
}

void write_manifest(Sheet& sheet, const ShipmentExport& s) {
    sheet.header_row({"Shipment Reference", "Origin", "Status", "Style", "Colour", "Size", "SKU / Barcode",
                      "Garment Qty", "Print Qty (+3)", "Received", "Missing", "Extra"});
    // Reference and status are the same on every line, so they are computed once.
    const std::string reference = reference_or(s, "DRAFT"), status = upper(s.summary.status);
    for (const auto& l : s.rows) {
        sheet.text(0, reference);
        sheet.text(1, s.summary.origin);
        sheet.text(2, status);
        sheet.text(3, export_style_code(l.style_code));
        sheet.text(4, colour_display(l.colour));
        sheet.text(5, l.size);
        sheet.text(6, l.barcode);
        sheet.number(7, static_cast<double>(l.expected));
        sheet.number(8, static_cast<double>(l.print_qty));
        sheet.number(9, static_cast<double>(l.received));
        sheet.number(10, static_cast<double>(l.missing));
        sheet.number(11, static_cast<double>(l.over));
        sheet.next_row();
    }
    sheet.finish();
}

// The Shopify product import layout: one product per style (its handle), one variant per line;
// product cells only on a product's first line. No quantities go to Shopify from here.
void write_shopify(Sheet& sheet, const ShipmentExport& s) {
    // The column numbers used below are positions in this header: 0 is Title and 20 is Collection.
    // Price (14) is never written.
    sheet.header_row({"Title", "URL handle", "Description", "Vendor", "Type", "Tags", "Published on online store",
                      "Status", "SKU", "Barcode", "Option1 name", "Option1 value", "Option2 name", "Option2 value",
                      "Price", "Charge tax", "Inventory tracker", "Continue selling when out of stock",
                      "Requires shipping", "Fulfillment service", "Collection"});
    const std::string buyer = s.buyer_name.empty() ? "Buyer" : s.buyer_name;
    // The fallback reference differs from the "DRAFT" used in the other sheets.
    const std::string reference = reference_or(s, "QUENOR-GLOBAL-MANIFEST");
    const std::string origin_tag = s.summary.origin.empty() ? "Shipment" : dashed(s.summary.origin);
    const std::string tags = buyer + ",Quenor-Global," + origin_tag + "," + dashed(reference);
    std::unordered_set<std::string> seen;
    for (const auto& l : s.rows) {
        const std::string style = export_style_code(l.style_code);
        const std::string handle = export_handle(s.buyer_name, l.style_code);
        // insert reports true only the first time a handle is seen, so product cells go on the
        // first line of each handle even when its lines are not next to each other.
        if (seen.insert(handle).second) {  // the product's first line
            sheet.text(0, buyer + " " + style);
            sheet.text(2, buyer + " " + style + ". Imported from Quenor Global shipment " + reference + ".");
            sheet.text(3, buyer);
            sheet.text(5, tags);
            sheet.text(20, buyer);
        }
        // Variant cells go on every line; SKU and Barcode both carry the line's barcode.
        sheet.text(1, handle);
        sheet.text(6, "false");
        sheet.text(7, "draft");
        sheet.text(8, l.barcode);
        sheet.text(9, l.barcode);
        sheet.text(10, "Color");
        sheet.text(11, colour_display(l.colour));
        sheet.text(12, "Size");
        sheet.text(13, l.size);
        sheet.text(15, "true");
        sheet.text(16, "shopify");
        sheet.text(17, "deny");
        sheet.text(18, "true");
        sheet.text(19, "manual");
        sheet.next_row();
    }
    sheet.finish();
}

// The library writes to a file; it lives in the temporary folder only while the bytes are read.
class TempFile {
public:
    // 12 random bytes give 24 hex characters in the name, inside the system temporary folder.
    TempFile() : path_(fs::temp_directory_path() / ("quenor-workbook-" + crypto::hex(crypto::random_bytes(12)) + ".xlsx")) {}
    // The error code keeps removal from throwing. Removal also runs when building the workbook
    // throws, so a partial file is removed.
    ~TempFile() {
        std::error_code ec;
        fs::remove(path_, ec);
    }
    const fs::path& path() const { return path_; }
    // Reads the whole file, so it is meaningful only after workbook_close has written it.
    std::string bytes() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    fs::path path_;
};

}  // namespace

ShipmentExport load_shipment_export(store::Tx& tx, const Actor& actor, const std::string& shipment_id) {
    ShipmentDetail d = shipment_detail(tx, actor, shipment_id);
    // For the owner a draft is "not found", the same as an unknown id.
    if (actor.role() == Role::Owner && is_building(d.summary.status)) throw not_found(msg::kShipmentNotFound);
    ShipmentExport out;
    out.buyer_name =
        tx.query_one("SELECT b.name AS name FROM shipments s JOIN buyers b ON b.id = s.client_id WHERE s.id = ?1",
                     {d.summary.id})
            ->text("name");
    out.summary = std::move(d.summary);
    out.rows = export_order(std::move(d.rows));
    return out;
}

std::string manifest_workbook(const ShipmentExport& shipment) {
    TempFile file;
    // The options keep only a pointer to this string, so it must outlive the workbook. The
    // const_cast is there because the library's field is a plain char*.
    const std::string tmpdir = fs::temp_directory_path().string();
    lxw_workbook_options options{};
    options.tmpdir = const_cast<char*>(tmpdir.c_str());
    lxw_workbook* book = workbook_new_opt(file.path().c_str(), &options);
    if (!book) throw std::runtime_error("workbook: cannot start");
    // On any throw the workbook is closed to release it, and the error is rethrown; the close
    // result is ignored there so the first error is kept.
    try {
        lxw_format* header = workbook_add_format(book);
        format_set_bold(header);
        format_set_bg_color(header, 0xD9E2F3);
        format_set_bottom(header, LXW_BORDER_THIN);
        lxw_format* label = workbook_add_format(book);
        format_set_bold(label);

        lxw_format* moment = workbook_add_format(book);
        format_set_num_format(moment, kMomentFormat);
        format_set_align(moment, LXW_ALIGN_LEFT);

        // Sheets are added in tab order, and all three share the same header format.
        Sheet summary(book, "Summary", header);
        write_summary(summary, shipment, label, moment);
        Sheet manifest(book, "Manifest", header);
        write_manifest(manifest, shipment);
        Sheet shopify(book, "Shopify Preview", header);
        write_shopify(shopify, shipment);
    } catch (...) {
        workbook_close(book);
        throw;
    }
    // Closing is what writes the file, so a close failure throws before any bytes are read.
    check(workbook_close(book), "close");
    return file.bytes();
}

}  // namespace quenor::domain
