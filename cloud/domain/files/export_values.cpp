#include "domain/files/export_values.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <unicode/ucol.h>

#include "core/text.hpp"
#include "domain/catalogue/values.hpp"

namespace quenor::domain {
namespace {

// Alphabetical comparison as people read it, the Unicode collation the page's CSV files sort
// with (ICU's root order, which the browser's default collator also follows for these names):
// letters first, then accents, then letter case (lower case first). One collator per thread.
int compare_text(const std::string& a, const std::string& b) {
    struct Collator {
        UCollator* c = nullptr;
        Collator() {
            UErrorCode status = U_ZERO_ERROR;
            c = ucol_open("", &status);
            if (U_FAILURE(status)) throw std::runtime_error(std::string("collator: ") + u_errorName(status));
        }
        ~Collator() { ucol_close(c); }
    };
    thread_local const Collator collator;
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = ucol_strcollUTF8(collator.c, a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                                                static_cast<std::int32_t>(b.size()), &status);
    if (U_FAILURE(status)) return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

}  // namespace

std::string export_style_code(std::string_view style_code) {
    const std::string code = page_upper(page_trim(std::string(style_code)));
    // "H", two digits, at most one of "-", "_", " ", three digits, at most one letter.
    auto digits = [&](std::size_t from, std::size_t n) {
        if (from + n > code.size()) return false;
        for (std::size_t i = from; i < from + n; ++i)
            if (!std::isdigit(static_cast<unsigned char>(code[i]))) return false;
        return true;
    };
    if (code.size() < 6 || code[0] != 'H' || !digits(1, 2)) return code;
    const std::size_t serial = (code[3] == '-' || code[3] == '_' || code[3] == ' ') ? 4 : 3;
    if (!digits(serial, 3)) return code;
    const std::size_t rest = code.size() - (serial + 3);
    if (rest > 1 || (rest == 1 && !(code.back() >= 'A' && code.back() <= 'Z'))) return code;
    return "H" + code.substr(1, 2) + "-" + code.substr(serial);
}

std::string export_handle(std::string_view buyer_name, std::string_view style_code) {
    std::string buyer = page_trim(std::string(buyer_name));
    if (buyer.empty()) buyer = "buyer";
    const std::string joined = lower_ascii(buyer + "-" + export_style_code(style_code));
    std::string out;
    for (unsigned char c : joined) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (keep) out += static_cast<char>(c);
        else if (out.empty() || out.back() != '-') out += '-';
    }
    const auto first = out.find_first_not_of('-');
    if (first == std::string::npos) return "";
    return out.substr(first, out.find_last_not_of('-') - first + 1);
}

int export_size_rank(std::string_view size) {
    const auto index = size_index(page_upper(std::string(size)));
    return index ? *index : 999;
}

std::string dashed(std::string_view text) {
    std::string out;
    bool in_space = false;
    for (unsigned char c : text) {
        if (std::isspace(c)) {
            if (!in_space) out += '-';
            in_space = true;
        } else {
            out += static_cast<char>(c);
            in_space = false;
        }
    }
    return out;
}

namespace {

// Lines sorted by export style code, a second text, size rank and barcode; full ties keep the
// given order. The keys are worked out once per line, not once per comparison.
template <class Line, class SecondKey>
std::vector<Line> sorted_for_export(std::vector<Line> rows, SecondKey second_key) {
    struct Keyed {
        std::string style, second;
        int size_rank;
        std::size_t index;
    };
    std::vector<Keyed> keys;
    keys.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        keys.push_back({export_style_code(rows[i].style_code), second_key(rows[i]), export_size_rank(rows[i].size), i});
    std::stable_sort(keys.begin(), keys.end(), [&rows](const Keyed& a, const Keyed& b) {
        if (int c = compare_text(a.style, b.style)) return c < 0;
        if (int c = compare_text(a.second, b.second)) return c < 0;
        if (a.size_rank != b.size_rank) return a.size_rank < b.size_rank;
        return compare_text(rows[a.index].barcode, rows[b.index].barcode) < 0;
    });
    std::vector<Line> out;
    out.reserve(rows.size());
    for (const auto& k : keys) out.push_back(std::move(rows[k.index]));
    return out;
}

}  // namespace

std::vector<ManifestLine> export_order(std::vector<ManifestLine> rows) {
    return sorted_for_export(std::move(rows), [](const ManifestLine& l) { return colour_display(l.colour); });
}

std::vector<SampleLine> sample_export_order(std::vector<SampleLine> rows) {
    return sorted_for_export(std::move(rows), [](const SampleLine& l) { return l.sample_stage; });
}

}  // namespace quenor::domain
