// One request and one answer as the routes see them: the transport fills a Request from the
// bytes it read and writes the Response back. Nothing here knows about sockets.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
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

// A body sent in pieces (a stored file) instead of one string. The transport asks for each piece
// on the database workers once the one before has been written, so a slow reader holds no worker
// and no more than a piece, and a client that goes away ends the work.
class BodySource {
public:
    virtual ~BodySource() = default;
    virtual std::uint64_t size() const = 0;  // every piece together: the Content-Length
    // The next piece, never empty before size() bytes. Throws when the rest cannot be read (the
    // transport then closes the connection, so the client sees a body cut short, never a wrong one).
    virtual std::string next() = 0;
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order they were set
    std::string body;
    std::shared_ptr<BodySource> stream;  // when set, the body instead of `body`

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
