#include "domain/files/export_values.hpp"

#include <algorithm>
#include <cctype>
#include <regex>

#include "domain/catalogue/values.hpp"

namespace quenor::domain {
namespace {

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Alphabetical comparison as people read it (as the page's locale collation does for plain
// letters): letter case only breaks ties, and then a lower-case letter comes first.
int compare_text(const std::string& a, const std::string& b) {
    const std::string la = lower(a), lb = lower(b);
    if (la != lb) return la < lb ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return std::islower(static_cast<unsigned char>(a[i])) ? -1 : 1;
    return 0;
}

}  // namespace

std::string export_style_code(std::string_view style_code) {
    const std::string code = upper(trim(std::string(style_code)));
    static const std::regex house(R"(^H(\d{2})[-_ ]?(\d{3})([A-Z]?)$)");
    std::smatch m;
    if (std::regex_match(code, m, house)) return "H" + m[1].str() + "-" + m[2].str() + m[3].str();
    return code;
}

std::string export_handle(std::string_view buyer_name, std::string_view style_code) {
    std::string buyer = trim(std::string(buyer_name));
    if (buyer.empty()) buyer = "buyer";
    const std::string joined = lower(buyer + "-" + export_style_code(style_code));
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
    const auto index = size_index(upper(std::string(size)));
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

std::vector<ManifestLine> export_order(std::vector<ManifestLine> rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const ManifestLine& a, const ManifestLine& b) {
        if (int c = compare_text(export_style_code(a.style_code), export_style_code(b.style_code))) return c < 0;
        if (int c = compare_text(colour_display(a.colour), colour_display(b.colour))) return c < 0;
        const int ra = export_size_rank(a.size), rb = export_size_rank(b.size);
        if (ra != rb) return ra < rb;
        return compare_text(a.barcode, b.barcode) < 0;
    });
    return rows;
}

}  // namespace quenor::domain
