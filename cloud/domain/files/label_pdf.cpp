#include "domain/files/label_pdf.hpp"

#include <cairo.h>

#include <algorithm>
#include <cairo-pdf.h>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "domain/files/barcode_symbol.hpp"

namespace quenor::domain {
namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kThermalDotMm = 25.4 / 203;  // one dot of a 203 dpi thermal print head
constexpr double kCapHeight = 0.73;           // DejaVu's capitals and digits, as a share of the font size
constexpr double kSmallestShare = 0.6;        // a text is set no smaller than this share of its size
constexpr double kTextGapMm = 1.2;            // between two texts of a row
constexpr double kFitSlackMm = 0.01;          // widths computed to fit exactly may differ by rounding
constexpr const char* kSans = "DejaVu Sans";
constexpr const char* kDigitsFont = "DejaVu Sans Mono";

// Where the labels of one layout go, in millimetres.
struct Geometry {
    double page_w, page_h;
    int columns, rows;
    double first_x, first_y;  // top-left corner of the first label of a page
    double label_w, label_h;
    double pad_x, pad_y;  // inside each label
    double module;        // X: the narrowest bar and space
    double grid;          // bars start on whole multiples of this (a print head's dot); 0: anywhere
    double title_size, detail_size, digit_size;  // font sizes (em)
};

const Geometry& geometry(LabelLayout layout) {
    // The common 24-up A4 sheet: 3 x 8 labels of 70 x 36 mm from 4.5 mm below the top edge. The
    // nominal module of 0.33 mm: the symbol is 37.29 mm wide with its quiet zones.
    static const Geometry a4{210, 297, 3, 8, 0, 4.5, 70, 36, 4, 2.5, 0.33, 0, 4.2, 2.9, 2.9};
    // One 50 x 30 mm label a page. A module of two dots of a 203 dpi head (0.250 mm, 76 % of the
    // nominal size; thermal printing allows 75 %): the symbol is 28.28 mm wide with its quiet zones.
    static const Geometry single{50, 30, 1, 1, 0, 0, 50, 30, 2, 1.5, 2 * kThermalDotMm, kThermalDotMm, 3.4, 2.5, 2.3};
    return layout == LabelLayout::A4Sheet ? a4 : single;
}

// ---- text ------------------------------------------------------------------------------------

// Text placed exactly as designed, whatever the scale: no hinting of outlines or metrics (a
// label drawn in millimetres would otherwise have its letter widths rounded to whole units).
void unhinted(cairo_t* cr) {
    std::unique_ptr<cairo_font_options_t, void (*)(cairo_font_options_t*)> options(cairo_font_options_create(),
                                                                                   cairo_font_options_destroy);
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options.get());
}

void use_font(cairo_t* cr, const char* family, bool bold, double size) {
    cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

double advance(cairo_t* cr, const std::string& text) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    return e.x_advance;
}

// The text without its last character (UTF-8: a lead byte and its continuation bytes).
void drop_last_character(std::string& text) {
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty()) text.pop_back();
}

// A text set to fit `width`: at its size when it fits, else smaller (down to `smallest` of it),
// else at that size shortened with "…".
struct Fitted {
    std::string text;
    double size = 0, width = 0;
    bool bold = false;
};

Fitted fit(cairo_t* cr, const std::string& text, double width, double size, bool bold,
           double smallest = kSmallestShare) {
    Fitted f{text, size, 0, bold};
    if (text.empty() || width <= 0) return {"", size, 0, bold};
    use_font(cr, kSans, bold, size);
    f.width = advance(cr, text);
    if (f.width <= width + kFitSlackMm) return f;
    f.size = std::max(size * width / f.width, size * smallest);
    use_font(cr, kSans, bold, f.size);
    f.width = advance(cr, f.text);
    if (f.width <= width + kFitSlackMm) return f;
    std::string shorter = f.text;
    while (!shorter.empty()) {
        drop_last_character(shorter);
        if (advance(cr, shorter + "…") <= width) break;
    }
    f.text = shorter + "…";
    f.width = advance(cr, f.text);
    return f;
}

// The width of a bold text at a size.
double natural_width(cairo_t* cr, const std::string& text, double size) {
    use_font(cr, kSans, true, size);
    return advance(cr, text);
}

void show(cairo_t* cr, const Fitted& f, double x, double baseline) {
    if (f.text.empty()) return;
    use_font(cr, kSans, f.bold, f.size);
    cairo_move_to(cr, x, baseline);
    cairo_show_text(cr, f.text.c_str());
}

// ---- one label -------------------------------------------------------------------------------

// Everything about a face that is the same on each of its copies, worked out once: the bars,
// the texts as they fit, and the positions inside the label.
struct PreparedLabel {
    Ean13Symbol symbol;
    Fitted title, corner, detail, note;
    Fitted tag;
    double row1 = 0, row2 = 0;             // baselines
    double bars_left = 0;                  // the start guard's first module
    double bars_top = 0, bars_bottom = 0;  // the data bars; guard bars reach further down
    double digits_baseline = 0;
};

constexpr double kTagPadMm = 0.6;

PreparedLabel prepare(cairo_t* cr, const Geometry& g, const LabelFace& face) {
    PreparedLabel p;
    p.symbol = encode_ean13(face.barcode);
    const double inner = g.label_w - 2 * g.pad_x;

    p.row1 = g.pad_y + g.title_size * kCapHeight;
    // The first row holds the tag, the title and the corner at their sizes when they fit; else
    // all three are set smaller alike (down to kSmallestShare), and only then is the title
    // shortened: a tag ("SAMPLE FIT") and a corner (a size, a length) are never cut.
    const double natural_tag = face.tag.empty() ? 0 : natural_width(cr, face.tag, g.detail_size);
    const double natural =
        natural_tag + natural_width(cr, face.title, g.title_size) + natural_width(cr, face.corner, g.title_size);
    const double fixed = (face.tag.empty() ? 0 : 2 * kTagPadMm + kTextGapMm) + (face.corner.empty() ? 0 : kTextGapMm);
    const double share = natural > 0 ? std::clamp((inner - fixed) / natural, kSmallestShare, 1.0) : 1.0;
    p.corner = fit(cr, face.corner, inner, g.title_size * share, true);
    if (!face.tag.empty()) p.tag = fit(cr, face.tag, inner, g.detail_size * share, true);
    const double title_room = inner - fixed - p.corner.width - p.tag.width;
    p.title = fit(cr, face.title, title_room, g.title_size * share, true, 1.0);

    p.row2 = p.row1 + g.title_size * 0.3 + g.detail_size;
    p.note = fit(cr, face.note, inner * 0.45, g.detail_size, false);
    p.detail = fit(cr, face.detail, inner - p.note.width - (p.note.width > 0 ? kTextGapMm : 0), g.detail_size, false);

    // The symbol in the middle of the label with both quiet zones; on a printer's grid, the bars
    // start on a whole dot (the module is a whole number of dots, so every bar edge does).
    const double with_quiet_zones = (kEanLeftQuietModules + kEanModules + kEanRightQuietModules) * g.module;
    p.bars_left = (g.label_w - with_quiet_zones) / 2 + kEanLeftQuietModules * g.module;
    if (g.grid > 0) p.bars_left = std::round(p.bars_left / g.grid) * g.grid;
    p.bars_top = p.row2 + g.detail_size * 0.3 + 0.6;
    p.digits_baseline = g.label_h - g.pad_y;
    p.bars_bottom = p.digits_baseline - g.digit_size * kCapHeight - g.module;
    return p;
}

void draw_bars(cairo_t* cr, const Geometry& g, const PreparedLabel& p, double x0, double y0) {
    const double guard_bottom = p.bars_bottom + kEanGuardDescentModules * g.module;
    // One rectangle per run of dark modules of the same kind (guard or data).
    for (int m = 0; m < kEanModules;) {
        if (!p.symbol.bars[m]) {
            ++m;
            continue;
        }
        const bool guard = ean13_guard_module(m);
        int end = m;
        while (end < kEanModules && p.symbol.bars[end] && ean13_guard_module(end) == guard) ++end;
        const double bottom = guard ? guard_bottom : p.bars_bottom;
        cairo_rectangle(cr, x0 + p.bars_left + m * g.module, y0 + p.bars_top, (end - m) * g.module,
                        bottom - p.bars_top);
        m = end;
    }
    cairo_fill(cr);
}

void draw_digits(cairo_t* cr, const Geometry& g, const PreparedLabel& p, double x0, double y0) {
    use_font(cr, kDigitsFont, false, g.digit_size);
    for (int i = 0; i < 13; ++i) {
        const std::string digit(1, p.symbol.digits[i]);
        const double centre = x0 + p.bars_left + ean13_digit_centre(i) * g.module;
        cairo_move_to(cr, centre - advance(cr, digit) / 2, y0 + p.digits_baseline);
        cairo_show_text(cr, digit.c_str());
    }
}

void draw_label(cairo_t* cr, const Geometry& g, const PreparedLabel& p, double x0, double y0) {
    const double left = x0 + g.pad_x, right = x0 + g.label_w - g.pad_x;
    cairo_set_source_rgb(cr, 0, 0, 0);
    double title_x = left;
    if (!p.tag.text.empty()) {
        // The tag in white on black, on the title's baseline.
        const double cap = p.tag.size * kCapHeight;
        const double tag_w = p.tag.width + 2 * kTagPadMm;
        cairo_rectangle(cr, left, y0 + p.row1 - cap - kTagPadMm, tag_w, cap + 2 * kTagPadMm);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        show(cr, p.tag, left + kTagPadMm, y0 + p.row1);
        cairo_set_source_rgb(cr, 0, 0, 0);
        title_x += tag_w + kTextGapMm;
    }
    show(cr, p.title, title_x, y0 + p.row1);
    show(cr, p.corner, right - p.corner.width, y0 + p.row1);
    show(cr, p.detail, left, y0 + p.row2);
    show(cr, p.note, right - p.note.width, y0 + p.row2);
    draw_bars(cr, g, p, x0, y0);
    draw_digits(cr, g, p, x0, y0);
}

using SurfacePtr = std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)>;

// One label drawn into a recording surface the size of the label, in millimetres.
SurfacePtr recorded(const Geometry& g, const PreparedLabel& p) {
    const cairo_rectangle_t extents{0, 0, g.label_w, g.label_h};
    SurfacePtr surface(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents), cairo_surface_destroy);
    std::unique_ptr<cairo_t, void (*)(cairo_t*)> context(cairo_create(surface.get()), cairo_destroy);
    unhinted(context.get());
    draw_label(context.get(), g, p, 0, 0);
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(std::string("labels: ") + cairo_status_to_string(cairo_status(context.get())));
    return surface;
}

// ---- the document ----------------------------------------------------------------------------

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

void check(cairo_status_t status) {
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(std::string("labels: ") + cairo_status_to_string(status));
}

}  // namespace

std::optional<LabelLayout> label_layout_named(std::string_view name) {
    if (name == "a4") return LabelLayout::A4Sheet;
    if (name == "50x30") return LabelLayout::Single50x30;
    return std::nullopt;
}

const char* label_layout_name(LabelLayout layout) { return layout == LabelLayout::A4Sheet ? "a4" : "50x30"; }

int labels_per_page(LabelLayout layout) {
    const Geometry& g = geometry(layout);
    return g.columns * g.rows;
}

std::string labels_pdf(const std::vector<LabelRun>& runs, LabelLayout layout, const std::string& title) {
    const Geometry& g = geometry(layout);
    std::string bytes;
    SurfacePtr surface(
        cairo_pdf_surface_create_for_stream(append_bytes, &bytes, g.page_w * kPointsPerMm, g.page_h * kPointsPerMm),
        cairo_surface_destroy);
    check(cairo_surface_status(surface.get()));
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "Quenor Global Inventory");
    std::unique_ptr<cairo_t, void (*)(cairo_t*)> context(cairo_create(surface.get()), cairo_destroy);
    cairo_t* cr = context.get();
    check(cairo_status(cr));
    cairo_scale(cr, kPointsPerMm, kPointsPerMm);  // everything below is in millimetres
    unhinted(cr);

    const int per_page = g.columns * g.rows;
    std::int64_t placed = 0;
    for (const auto& run : runs) {
        if (run.copies <= 0) continue;
        // Each face is drawn once; its copies paint that drawing, which the PDF holds once (a
        // form) and every copy names, so a thousand copies cost little more than one.
        const auto face = recorded(g, prepare(cr, g, run.face));
        for (std::int64_t copy = 0; copy < run.copies; ++copy, ++placed) {
            const int slot = static_cast<int>(placed % per_page);
            if (slot == 0 && placed > 0) cairo_show_page(cr);
            cairo_set_source_surface(cr, face.get(), g.first_x + (slot % g.columns) * g.label_w,
                                     g.first_y + (slot / g.columns) * g.label_h);
            cairo_paint(cr);
        }
    }
    cairo_show_page(cr);
    check(cairo_status(cr));
    context.reset();
    cairo_surface_finish(surface.get());
    check(cairo_surface_status(surface.get()));
    surface.reset();
    return bytes;
}

}  // namespace quenor::domain
