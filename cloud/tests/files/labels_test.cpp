// Contract tests of the labels: the real server builds the PDF, poppler renders it (pdftoppm) as
// a printer would print it, and every label is read back with a barcode scanner's decoder
// (zbarimg). Each line's EAN must come back exactly its Print Qty times, in the manifest's order,
// and nothing else may. The bars are also measured on the rendered page against the EAN-13
// geometry: module width, quiet zones, guard bars, and whole printer dots on the thermal layout.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>

#include "support/test_cloud.hpp"

namespace quenor::testing {
namespace {

using domain::Role;
namespace fs = std::filesystem;

// ---- rendering and reading labels back ------------------------------------------------------

std::string run_output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// A grey image as pdftoppm writes it (PGM, one byte a pixel).
struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    bool dark(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x] < 128; }
};

Image read_pgm(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    Image img;
    in >> magic >> img.width >> img.height >> maxval;
    in.get();
    EXPECT_EQ("P5", magic) << path;
    img.pixels.resize(static_cast<std::size_t>(img.width) * img.height);
    in.read(reinterpret_cast<char*>(img.pixels.data()), static_cast<std::streamsize>(img.pixels.size()));
    return img;
}

void write_pgm(const fs::path& path, const Image& img) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << img.width << " " << img.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(img.pixels.data()), static_cast<std::streamsize>(img.pixels.size()));
}

Image crop(const Image& img, int x, int y, int w, int h) {
    Image out;
    out.width = std::min(w, img.width - x);
    out.height = std::min(h, img.height - y);
    for (int row = 0; row < out.height; ++row) {
        const auto* from = &img.pixels[static_cast<std::size_t>(y + row) * img.width + x];
        out.pixels.insert(out.pixels.end(), from, from + out.width);
    }
    return out;
}

// Every page of a PDF as grey images, in page order.
std::vector<fs::path> render(const fs::path& pdf, int dpi, const std::string& extra = "") {
    const fs::path prefix = pdf.parent_path() / (pdf.stem().string() + "-" + std::to_string(dpi));
    const std::string cmd =
        "pdftoppm -gray -r " + std::to_string(dpi) + " " + extra + " '" + pdf.string() + "' '" + prefix.string() + "'";
    EXPECT_EQ(0, std::system(cmd.c_str())) << cmd;
    std::vector<fs::path> pages;
    for (const auto& e : fs::directory_iterator(pdf.parent_path()))
        if (e.path().filename().string().rfind(prefix.filename().string() + "-", 0) == 0) pages.push_back(e.path());
    std::sort(pages.begin(), pages.end());  // pdftoppm pads the page numbers
    return pages;
}

// The EAN-13 codes zbarimg reads in each image, one entry per image in the order given ("" when
// it reads none; two codes in one image are joined with "+", which no expected code matches).
std::vector<std::string> decode(const std::vector<fs::path>& images) {
    std::string files;
    for (const auto& p : images) files += " '" + p.string() + "'";
    const std::string xml = run_output("zbarimg -q --xml -Sdisable -Sean13.enable" + files + " 2>/dev/null");
    std::map<std::string, std::string> by_file;
    static const std::regex source(R"(<source href='([^']*)'>([\s\S]*?)</source>)");
    static const std::regex data(R"(<data><!\[CDATA\[([0-9]+)\]\]></data>)");
    for (auto s = std::sregex_iterator(xml.begin(), xml.end(), source); s != std::sregex_iterator(); ++s) {
        const std::string body = (*s)[2];
        std::string codes;
        for (auto d = std::sregex_iterator(body.begin(), body.end(), data); d != std::sregex_iterator(); ++d)
            codes += (codes.empty() ? "" : "+") + std::string((*d)[1]);
        by_file[(*s)[1]] = codes;
    }
    std::vector<std::string> out;
    for (const auto& p : images) out.push_back(by_file.count(p.string()) ? by_file[p.string()] : "");
    return out;
}

constexpr double kMmPerInch = 25.4;
int px(double mm, int dpi) { return static_cast<int>(std::lround(mm * dpi / kMmPerInch)); }

// The A4 sheet: 3 x 8 labels of 70 x 36 mm from 4.5 mm below the top edge.
constexpr int kSheetColumns = 3, kSheetRows = 8;
constexpr double kCellW = 70, kCellH = 36, kSheetTop = 4.5;

// The code read on every label of a PDF, in print order: on A4 sheets cell by cell (row by row,
// left to right), on the thermal layout page by page. Empty cells after the last label are left
// out when they read nothing.
std::vector<std::string> read_labels(const fs::path& pdf, const std::string& layout) {
    std::vector<fs::path> images;
    if (layout == "50x30") {
        images = render(pdf, 406);  // four pixels a module
    } else {
        const int dpi = 300;
        int n = 0;
        for (const auto& page : render(pdf, dpi)) {
            const Image sheet = read_pgm(page);
            for (int row = 0; row < kSheetRows; ++row)
                for (int col = 0; col < kSheetColumns; ++col) {
                    char name[32];
                    std::snprintf(name, sizeof name, "cell-%05d.pgm", n++);
                    images.push_back(pdf.parent_path() / name);
                    write_pgm(images.back(), crop(sheet, px(col * kCellW, dpi), px(kSheetTop + row * kCellH, dpi),
                                                  px(kCellW, dpi), px(kCellH, dpi)));
                }
        }
    }
    std::vector<std::string> codes = decode(images);
    while (!codes.empty() && codes.back().empty()) codes.pop_back();
    return codes;
}

// What the labels should read: each code `copies` times, in order.
std::vector<std::string> expected_labels(const std::vector<std::pair<std::string, int>>& lines) {
    std::vector<std::string> out;
    for (const auto& [code, copies] : lines) out.insert(out.end(), copies, code);
    return out;
}

std::map<std::string, int> tally(const std::vector<std::string>& codes) {
    std::map<std::string, int> out;
    for (const auto& c : codes) ++out[c];
    return out;
}

// ---- the fixture: one company with a confirmed shipment, a confirmed sample shipment, a lot -----

class Labels : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cloud_ = new TestCloud();
        world_ = new World(make_world(*cloud_));
        char tmpl[] = "/tmp/quenor-labels-test-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir_ = tmpl;
        seed_shipment();
        seed_samples();
        seed_lot();
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        delete world_;
        delete cloud_;
    }

    static Reply call(Role role, const std::string& fn, const json& args) {
        return cloud_->rpc(world_->token(role), fn, args);
    }
    static json ok(Role role, const std::string& fn, const json& args) {
        Reply r = call(role, fn, args);
        EXPECT_EQ(200, r.status) << fn << " " << args.dump() << ": " << r.text;
        return r.body;
    }
    static void save_colour(const std::string& style, const std::string& colour, int slot) {
        ok(Role::ShipmentFacility, "quenor_shipment_colour_save_v326",
           {{"p_origin_country", "Sri Lanka"}, {"p_style_code", style}, {"p_colour", colour}, {"p_colour_slot", slot}});
    }
    static std::string add_manual(const std::string& style, const std::string& colour, int slot,
                                  const std::string& size, int qty) {
        const json line = ok(Role::ShipmentFacility, "quenor_shipment_draft_manual_v322",
                             {{"p_shipment_id", nullptr},
                              {"p_origin_country", "Sri Lanka"},
                              {"p_style_code", style},
                              {"p_colour", colour},
                              {"p_colour_slot", slot},
                              {"p_size", size},
                              {"p_qty", qty}});
        shipment_ = line.value("shipment_id", shipment_);
        return line.value("barcode", "");
    }

    // Four lines added out of order. Slot 1 is Navy and slot 2 Black, so the manifest's export
    // order (style, colour name, size) differs from the order of the slots.
    static void seed_shipment() {
        ok(Role::ShipmentFacility, "quenor_sample_style_register_v347",
           {{"p_origin_country", "Sri Lanka"}, {"p_style_code", "MC010"}, {"p_style_name", nullptr}});
        ok(Role::ShipmentFacility, "quenor_sample_style_register_v347",
           {{"p_origin_country", "Sri Lanka"}, {"p_style_code", "H26018"}, {"p_style_name", nullptr}});
        save_colour("H26018", "Navy", 1);
        save_colour("H26018", "Black", 2);
        save_colour("MC010", "Sand", 1);
        const std::string sand_m = add_manual("MC010", "Sand", 1, "M", 1);
        const std::string navy_l = add_manual("H26018", "Navy", 1, "L", 2);
        const std::string black_m = add_manual("H26018", "Black", 2, "M", 5);
        const std::string black_s = add_manual("H26018", "Black", 2, "S", 3);
        ok(Role::ShipmentFacility, "quenor_shipment_dispatch_v314", {{"p_shipment_id", shipment_}});
        // Print Qty as the manifest itself gives it.
        std::map<std::string, int> print;
        const json detail = ok(Role::ShipmentFacility, "quenor_shipment_detail_v314", {{"p_shipment_id", shipment_}});
        for (const auto& line : detail["rows"])
            print[line["barcode"].get<std::string>()] = line["print_qty"].get<int>();
        for (const auto& code : {black_s, black_m, navy_l, sand_m}) {
            ASSERT_TRUE(print.count(code)) << code;
            shipment_lines_.push_back({code, print[code]});
        }
    }

    // Three sample lines; their export order is style, sample stage, size.
    static void seed_samples() {
        ok(Role::ShipmentFacility, "quenor_sample_style_register_v347",
           {{"p_origin_country", "Sri Lanka"}, {"p_style_code", "H26025M"}, {"p_style_name", nullptr}});
        save_colour("H26025M", "Black", 1);
        save_colour("H26025M", "Navy", 7);
        auto add = [](int slot, const std::string& stage, const std::string& size, int qty) {
            const json a = ok(Role::ShipmentFacility, "quenor_sample_shipment_draft_add_v417",
                              {{"p_sample_shipment_id", nullptr},
                               {"p_origin_country", "Sri Lanka"},
                               {"p_style_code", "H26025M"},
                               {"p_colour_slot", slot},
                               {"p_sample_stage", stage},
                               {"p_size", size},
                               {"p_qty", qty}});
            sample_ = a.value("sample_shipment_id", sample_);
            return a.value("barcode", "");
        };
        const std::string fit_m = add(7, "fit", "M", 2);
        const std::string dev_l = add(1, "development", "L", 1);
        const std::string fit_s = add(1, "fit", "S", 3);
        ok(Role::ShipmentFacility, "quenor_sample_shipment_confirm_v347",
           {{"p_sample_shipment_id", sample_}, {"p_client_request_id", nullptr}});
        sample_lines_ = {{dev_l, 1 + 3}, {fit_s, 3 + 3}, {fit_m, 2 + 3}};
    }

    static void seed_lot() {
        const json lot = ok(Role::Fabric, "quenor_fabric_create_lot_v353",
                            {{"p_fabric_name", "Cotton Twill"},
                             {"p_origin_country", "Sri Lanka"},
                             {"p_roll_quantities", {52.4, 49.75, 50}},
                             {"p_colour", "Indigo"},
                             {"p_stock_unit", "m"},
                             {"p_width_unit", "in"},
                             {"p_location_id", nullptr}});
        lot_ = lot.value("lot_id", "");
        lot_code_ = lot.value("fabric_code", "");
        for (const auto& roll : lot["rolls"]) lot_rolls_.push_back({roll["barcode"].get<std::string>(), 1});
    }

    static Reply labels(Role role, const json& body) {
        return cloud_->function(world_->token(role), "quenor-vantle-labels-v431", body.dump());
    }
    static fs::path save(const Reply& r, const std::string& name) {
        const fs::path sub = fs::path(dir_) / name;
        fs::create_directories(sub);
        const fs::path p = sub / "labels.pdf";
        std::ofstream(p, std::ios::binary) << r.text;
        return p;
    }
    static fs::path pdf_of(const Reply& r, const std::string& name) {
        EXPECT_EQ(200, r.status) << r.text.substr(0, 300);
        EXPECT_EQ("application/pdf", r.header("Content-Type"));
        EXPECT_EQ("%PDF-", r.text.substr(0, 5));
        return save(r, name);
    }
    static std::string text_of(const fs::path& pdf) { return run_output("pdftotext -layout '" + pdf.string() + "' -"); }
    static int pages_of(const fs::path& pdf) {
        const std::string info = run_output("pdfinfo '" + pdf.string() + "'");
        std::smatch m;
        return std::regex_search(info, m, std::regex(R"(Pages:\s+(\d+))")) ? std::stoi(m[1]) : -1;
    }

    static inline TestCloud* cloud_ = nullptr;
    static inline World* world_ = nullptr;
    static inline std::string dir_, shipment_, sample_, lot_, lot_code_;
    static inline std::vector<std::pair<std::string, int>> shipment_lines_, sample_lines_, lot_rolls_;
};

TEST_F(Labels, EveryGarmentLabelOfTheA4SheetReadsBackAsItsLinePrintQtyTimesInManifestOrder) {
    const fs::path pdf = pdf_of(labels(Role::InventoryManager, {{"shipment_id", shipment_}, {"layout", "a4"}}), "a4");
    const auto expected = expected_labels(shipment_lines_);  // 6 + 8 + 5 + 4 = 23 labels
    EXPECT_EQ(1, pages_of(pdf));
    const auto read = read_labels(pdf, "a4");
    EXPECT_EQ(tally(expected), tally(read)) << "each line's EAN exactly Print Qty times, nothing else";
    EXPECT_EQ(expected, read) << "in the manifest's line order";

    // The texts of the first line's labels: style as exported, colour, size, the buyer's code.
    const std::string text = text_of(pdf);
    for (const char* word : {"H26-018", "Black", "Navy", "MC010", "Sand", "BA"})
        EXPECT_NE(std::string::npos, text.find(word)) << word << " in\n" << text.substr(0, 600);
    EXPECT_EQ(std::string::npos, text.find("SAMPLE"));
}

TEST_F(Labels, SingleLabelsForThermalPrintersReadBackTheSameOneAPage) {
    // The owner prints too (confirmed shipments of any buyer); layouts as the dialog sends them.
    const fs::path pdf = pdf_of(labels(Role::Owner, {{"shipment_id", shipment_}, {"layout", "50x30"}}), "thermal");
    const auto expected = expected_labels(shipment_lines_);
    EXPECT_EQ(static_cast<int>(expected.size()), pages_of(pdf));
    EXPECT_EQ(expected, read_labels(pdf, "50x30"));
    const std::string size = run_output("pdfinfo '" + pdf.string() + "' | grep 'Page size'");
    EXPECT_TRUE(std::regex_search(size, std::regex(R"(141\.73\d* x 85\.03\d* pts)"))) << size << " (50 x 30 mm)";
}

TEST_F(Labels, SampleLabelsSaySampleAndReadBackAsTheirLines) {
    const fs::path pdf = pdf_of(labels(Role::ShipmentFacility, {{"sample_shipment_id", sample_}}), "samples");
    const auto expected = expected_labels(sample_lines_);  // 4 + 6 + 5: quantity plus spares
    EXPECT_EQ(expected, read_labels(pdf, "a4")) << "the A4 sheet is the layout when none is named";
    const std::string text = text_of(pdf);
    for (const char* word : {"SAMPLE", "H26-025M", "FIT", "DEV", "Navy", "BA"})
        EXPECT_NE(std::string::npos, text.find(word)) << word << " in\n" << text.substr(0, 600);

    const fs::path single =
        pdf_of(labels(Role::Group, {{"sample_shipment_id", sample_}, {"layout", "50x30"}}), "samples-thermal");
    EXPECT_EQ(expected, read_labels(single, "50x30"));
}

TEST_F(Labels, AFabricLotGivesOneLabelPerRollWithItsLotFabricAndLength) {
    auto fabric_labels = [](const std::string& layout) {
        return cloud_->function(world_->token(Role::Fabric), "quenor-vantle-fabric-labels-v431",
                                json{{"lot_id", lot_}, {"layout", layout}}.dump());
    };
    const fs::path single = pdf_of(fabric_labels("50x30"), "lot-thermal");
    const auto expected = expected_labels(lot_rolls_);
    EXPECT_EQ(3, pages_of(single));
    EXPECT_EQ(expected, read_labels(single, "50x30"));
    const std::string text = text_of(single);
    for (const std::string& word : {lot_code_, std::string("Cotton Twill"), std::string("52.4 m"),
                                    std::string("49.75 m"), std::string("ROLL 3/3")})
        EXPECT_NE(std::string::npos, text.find(word)) << word << " in\n" << text;

    const fs::path sheet = pdf_of(fabric_labels("a4"), "lot-a4");
    EXPECT_EQ(expected, read_labels(sheet, "a4"));
}

// The bars measured on the rendered first label: 95 modules of X from the start guard to the end
// guard, every bar edge on a whole module, nothing dark in the quiet zones (11 X left, 7 X
// right) beside the bars, the guard bars 5 X longer than the data bars; on the thermal layout a
// module of two dots of a 203 dpi head and bars starting on a whole dot.
TEST_F(Labels, BarsFollowTheEan13GeometryInBothLayouts) {
    struct Case {
        std::string layout;
        int dpi;
        double module_px;  // X in pixels at that resolution
        std::string crop;  // pdftoppm options: the first label only
        int dot_px;        // pixels of a 203 dpi dot (0: no printer grid)
    };
    const int a4_dpi = 1200;
    const Case cases[] = {
        {"a4", a4_dpi, 0.33 * a4_dpi / kMmPerInch,
         "-f 1 -l 1 -x 0 -y " + std::to_string(px(kSheetTop, a4_dpi)) + " -W " + std::to_string(px(kCellW, a4_dpi)) +
             " -H " + std::to_string(px(kCellH, a4_dpi)),
         0},
        {"50x30", 2030, 20, "-f 1 -l 1", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        const fs::path pdf = pdf_of(labels(Role::ShipmentFacility, {{"shipment_id", shipment_}, {"layout", c.layout}}),
                                    "geometry-" + c.layout);
        const auto pages = render(pdf, c.dpi, c.crop);
        ASSERT_EQ(1u, pages.size());
        const Image img = read_pgm(pages[0]);

        // The dark runs of a row.
        auto runs_of = [&](int y) {
            std::vector<std::pair<int, int>> runs;  // [first, last]
            for (int x = 0; x < img.width; ++x) {
                if (!img.dark(x, y)) continue;
                int end = x;
                while (end + 1 < img.width && img.dark(end + 1, y)) ++end;
                runs.push_back({x, end});
                x = end;
            }
            return runs;
        };
        // The bars: the rows that cross exactly the 30 bars of an EAN-13; the middle one of them.
        int band_top = -1, band_bottom = -1;
        for (int y = 0; y < img.height; ++y)
            if (runs_of(y).size() == 30) {
                if (band_top < 0) band_top = y;
                band_bottom = y;
            } else if (band_top >= 0 && y - band_bottom > 2) {
                break;
            }
        ASSERT_GE(band_top, 0) << "no row crosses 30 bars";
        const auto bars = runs_of((band_top + band_bottom) / 2);
        ASSERT_EQ(30u, bars.size());
        const int first = bars.front().first, last = bars.back().second;
        const double X = c.module_px;

        EXPECT_NEAR(95 * X, last - first + 1, 1.5) << "95 modules from the start guard to the end guard";
        for (const auto& [from, to] : bars) {
            const double left = (from - first) / X, width = (to - from + 1) / X;
            EXPECT_NEAR(std::round(left), left, 0.15) << "a bar starts on a whole module: " << left;
            EXPECT_NEAR(std::round(width), width, 0.15) << "a bar is whole modules wide: " << width;
            EXPECT_GE(std::round(width), 1);
            EXPECT_LE(std::round(width), 4);
        }
        // Quiet zones beside the bars, over the whole height of the data bars.
        const int left_zone = static_cast<int>(std::ceil(11 * X)), right_zone = static_cast<int>(std::ceil(7 * X));
        ASSERT_GE(first - left_zone, 0);
        ASSERT_LT(last + right_zone, img.width);
        int dark_in_zones = 0;
        for (int y = band_top; y <= band_bottom; ++y) {
            for (int x = first - left_zone; x < first; ++x) dark_in_zones += img.dark(x, y);
            for (int x = last + 1; x <= last + right_zone; ++x) dark_in_zones += img.dark(x, y);
        }
        EXPECT_EQ(0, dark_in_zones) << "quiet zones: 11 modules left, 7 right";

        // Guard bars (the two bars of each guard: runs 0-1, 14-15, 28-29) reach 5 modules lower.
        auto bottom_of = [&](const std::pair<int, int>& bar) {
            const int x = (bar.first + bar.second) / 2;
            int y = (band_top + band_bottom) / 2;
            while (y + 1 < img.height && img.dark(x, y + 1)) ++y;
            return y;
        };
        const int data_bottom = bottom_of(bars[5]);
        for (std::size_t i = 0; i < bars.size(); ++i) {
            const bool guard = i <= 1 || i == 14 || i == 15 || i >= 28;
            EXPECT_NEAR(data_bottom + (guard ? 5 * X : 0), bottom_of(bars[i]), 1.5) << "bar " << i;
        }
        if (c.dot_px > 0) {
            EXPECT_EQ(0, first % c.dot_px) << "the bars start on a whole dot of the print head";
            EXPECT_DOUBLE_EQ(2.0 * c.dot_px, X) << "a module of two dots";
        }
    }
}

TEST_F(Labels, RefusalsSayWhatIsWrongAndAnotherBuyersShipmentStaysHidden) {
    cloud_->add_account("ship-b@labels.example", "shipment_facility", {"BB"});
    const std::string ship_b = cloud_->sign_in("ship-b@labels.example").access_token;
    // An open draft of buyer A, and a confirmed shipment too large for one label file.
    const std::string draft = ok(Role::ShipmentFacility, "quenor_shipment_draft_add_v314",
                                 {{"p_shipment_id", nullptr},
                                  {"p_origin_country", "Sri Lanka"},
                                  {"p_barcode", shipment_lines_[0].first},
                                  {"p_qty", 1}})["shipment_id"];
    const json sample_draft = ok(Role::ShipmentFacility, "quenor_sample_shipment_draft_add_v417",
                                 {{"p_sample_shipment_id", nullptr},
                                  {"p_origin_country", "Sri Lanka"},
                                  {"p_style_code", "H26025M"},
                                  {"p_colour_slot", 1},
                                  {"p_sample_stage", "fit"},
                                  {"p_size", "M"},
                                  {"p_qty", 1}});

    auto error_of = [](const Reply& r) { return r.body.is_object() ? r.body.value("error", "") : r.text; };
    struct Case {
        std::string what;
        Reply reply;
        int status;
        std::string error;
    };
    const Case cases[] = {
        {"another buyer's shipment",
         cloud_->function(ship_b, "quenor-vantle-labels-v431", json{{"shipment_id", shipment_}}.dump()), 404,
         "Shipment not found."},
        {"another buyer's samples",
         cloud_->function(ship_b, "quenor-vantle-labels-v431", json{{"sample_shipment_id", sample_}}.dump()), 404,
         "Sample shipment not found."},
        {"a draft", labels(Role::ShipmentFacility, {{"shipment_id", draft}}), 400,
         "Shipment labels are printed once the shipment is confirmed. Confirm the draft first."},
        {"a draft, for the owner who sees none", labels(Role::Owner, {{"shipment_id", draft}}), 404,
         "Shipment not found."},
        {"a sample draft", labels(Role::Group, {{"sample_shipment_id", sample_draft["sample_shipment_id"]}}), 400,
         "Sample labels are printed once the sample shipment is confirmed. Confirm the sample draft first."},
        {"no shipment", labels(Role::ShipmentFacility, json::object()), 400, "Choose a shipment to print labels for."},
        {"not JSON", cloud_->function(world_->token(Role::ShipmentFacility), "quenor-vantle-labels-v431", "labels"),
         400, "Choose a shipment to print labels for."},
        {"unknown layout", labels(Role::ShipmentFacility, {{"shipment_id", shipment_}, {"layout", "letter"}}), 400,
         "Choose a label layout: the A4 sheet of 3 × 8 labels or single 50 × 30 mm labels."},
        {"unknown lot",
         cloud_->function(world_->token(Role::Fabric), "quenor-vantle-fabric-labels-v431",
                          json{{"lot_id", "00000000-0000-4000-8000-000000000000"}}.dump()),
         404, "Fabric lot not found."},
        {"no lot", cloud_->function(world_->token(Role::Fabric), "quenor-vantle-fabric-labels-v431", "{}"), 400,
         "Choose a fabric lot to print roll labels for."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status, c.reply.status) << c.what << ": " << c.reply.text.substr(0, 200);
        EXPECT_EQ(c.error, error_of(c.reply)) << c.what;
    }

    // A manifest of more labels than one file holds is refused before anything is drawn.
    {
        store::Tx tx(cloud_->db().connection(), store::TxMode::Write);
        tx.exec("UPDATE shipment_lines SET expected = 25000 WHERE shipment_id = ?1 AND barcode = ?2",
                {shipment_, shipment_lines_[0].first});
        tx.commit();
    }
    Reply huge = labels(Role::ShipmentFacility, {{"shipment_id", shipment_}});
    EXPECT_EQ(400, huge.status);
    EXPECT_EQ("This would be 25020 labels; one label file holds at most 20000.", error_of(huge));
    {
        store::Tx tx(cloud_->db().connection(), store::TxMode::Write);
        tx.exec("UPDATE shipment_lines SET expected = ?3 WHERE shipment_id = ?1 AND barcode = ?2",
                {shipment_, shipment_lines_[0].first, static_cast<std::int64_t>(shipment_lines_[0].second - 3)});
        tx.commit();
    }
}

}  // namespace
}  // namespace quenor::testing
