/*
 * Implements case-blind header lookup, query decoding and header replacement behind Request and
 * Response. Header names compare with strcasecmp, so every spelling of a name shares one key in a
 * Request's header multimap, while query parameter names match exactly. parse_query splits on '&',
 * then on the first '=', and decodes both sides with '+' read as a space.
 */
#include "http/message.hpp"

#include <algorithm>
#include <cctype>
#include <strings.h>

namespace quenor::http {

bool NoCase::operator()(const std::string& a, const std::string& b) const {
    // strcasecmp lowers ASCII letters before comparing, so "content-type" and "Content-Type" are
    // equivalent keys and sort next to each other.
    return ::strcasecmp(a.c_str(), b.c_str()) < 0;
}

std::string Request::header(const std::string& name) const {
    // lower_bound gives the first key not less than `name`; NoCase{}(name, key) is true only when
    // that key is strictly greater, which means no header of that name exists.
    auto it = headers.lower_bound(name);  // the first of repeated headers
    return it == headers.end() || NoCase{}(name, it->first) ? std::string() : it->second;
}

std::string Request::param(const std::string& name) const {
    // The params map uses the default ordering, so a parameter name must match exactly, case
    // included.
    auto it = params.lower_bound(name);  // the first of repeated parameters
    return it == params.end() || it->first != name ? std::string() : it->second;
}

void Response::set_header(const std::string& name, const std::string& value) {
    // Headers are a vector, so this is a linear scan; the first case-blind match is overwritten in
    // place and keeps its position, and a new name goes to the end.
    for (auto& [k, v] : headers)
        if (::strcasecmp(k.c_str(), name.c_str()) == 0) {
            v = value;
            return;
        }
    headers.emplace_back(name, value);
}

bool Response::has_header(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return ::strcasecmp(h.first.c_str(), name.c_str()) == 0; });
}

void Response::set_content(std::string bytes, const std::string& content_type) {
    body = std::move(bytes);
    set_header("Content-Type", content_type);
}

std::string percent_decode(const std::string& s, bool plus_is_space) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Nothing to decode: the input is returned as it is, without building a copy.
    if (s.find('%') == std::string::npos && (!plus_is_space || s.find('+') == std::string::npos)) return s;
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Only '%' followed by two hex digits is decoded, e.g. "%41" gives 'A'; a lone '%' or
        // "%4G" is kept byte for byte.
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
            i += 2;
        } else if (plus_is_space && s[i] == '+') {
            out.push_back(' ');
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::multimap<std::string, std::string> parse_query(const std::string& query) {
    std::multimap<std::string, std::string> out;
    std::size_t start = 0;
    // Using <= lets a trailing segment be read; empty segments, as in "a&&b" or an empty query,
    // are skipped, so "a=1&b" gives a="1" and b="".
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        if (!pair.empty()) {
            // Only the first '=' splits, so "x=a=b" gives x="a=b".
            const auto eq = pair.find('=');
            if (eq == std::string::npos) out.emplace(percent_decode(pair, true), "");
            else out.emplace(percent_decode(pair.substr(0, eq), true), percent_decode(pair.substr(eq + 1), true));
        }
        start = end + 1;
    }
    return out;
}

}  // namespace quenor::http
