// One request and one answer as the routes see them: the transport fills a Request from the
// bytes it read and writes the Response back. Nothing here knows about sockets.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quenor::http {

// Header names compare without regard to case.
struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const;
};

struct Request {
    std::string method;                                 // "GET", "POST", ...
    std::string path;                                   // percent-decoded, without the query
    std::multimap<std::string, std::string> params;     // the query, percent-decoded ('+' is a space)
    std::multimap<std::string, std::string, NoCase> headers;  // values percent-decoded
    std::string body;
    std::string remote_addr;
    std::vector<std::string> matches;                   // the route's captures, [0] = whole path

    bool has_header(const std::string& name) const { return headers.count(name) > 0; }
    std::string header(const std::string& name) const;
    bool has_param(const std::string& name) const { return params.count(name) > 0; }
    std::string param(const std::string& name) const;
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order they were set
    std::string body;

    // Replaces any header of the same name.
    void set_header(const std::string& name, const std::string& value);
    bool has_header(const std::string& name) const;
    void set_content(std::string bytes, const std::string& content_type);
};

// %XX decoding; `plus_is_space` for query strings.
std::string percent_decode(const std::string& s, bool plus_is_space);
// Splits "a=1&b=2" into decoded pairs.
std::multimap<std::string, std::string> parse_query(const std::string& query);

}  // namespace quenor::http
