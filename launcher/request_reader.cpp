/*
 * Parses HTTP/1.x requests incrementally. feed() hands each arriving slice to the handler of the
 * current state, which consumes a prefix and may switch state, so one slice can hold parts of
 * several pipelined requests. Heads are gathered up to kMaxHead. Bodies, whether Content-Length or
 * chunked, are counted off and dropped. finish_request queues each request's RequestSeen for
 * next() in arrival order. A request that ends the connection, or whose body end cannot be known,
 * moves the reader to Rest, where every later byte is discarded.
 */
#include "request_reader.hpp"

#include <algorithm>
#include <cctype>

namespace {

// 18 decimal digits stay below 10^18, so value * 10 + digit never overflows 64 bits.
constexpr std::size_t kMaxLengthDigits = 18;  // below 2^63: no overflow while adding digits

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The value of a length or chunk size: digits in `base` only, else false.
bool parse_number(std::string_view text, int base, std::uint64_t& value) {
    // Hex chunk sizes get 18 * 10 / 12 = 15 digits, at most 2^60 - 1.
    const std::size_t max_digits = base == 10 ? kMaxLengthDigits : kMaxLengthDigits * 10 / 12;
    if (text.empty() || text.size() > max_digits) return false;
    value = 0;
    for (char c : text) {
        // For "1aF" in base 16 the digits are 1, 10 and 15, giving 431; a letter in base 10 gives
        // -1 and fails.
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : base == 16 && std::isxdigit(static_cast<unsigned char>(c))
                              ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                              : -1;
        if (digit < 0) return false;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    return true;
}

// Calls `each` with every comma-separated element of a header value, trimmed and in lower case.
template <typename Each>
void for_each_token(std::string_view value, Each each) {
    while (true) {
        const std::size_t comma = value.find(',');
        each(lower(trim(value.substr(0, comma))));
        if (comma == std::string_view::npos) return;
        value.remove_prefix(comma + 1);
    }
}

// Where the head ends (just past its empty line), or npos. Lines may end with CRLF or LF alone.
std::size_t head_end(const std::string& head, std::size_t from) {
    // A CRLF head ends in "\r\n\r\n", which holds "\n\r\n"; an LF head ends in "\n\n". When only
    // one is found the other is npos, so the comparison picks the earlier one found.
    const std::size_t crlf = head.find("\n\r\n", from);
    const std::size_t lf = head.find("\n\n", from);
    if (crlf == std::string::npos && lf == std::string::npos) return std::string::npos;
    return crlf < lf ? crlf + 3 : lf + 2;
}

}  // namespace

void RequestReader::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        switch (state_) {
        case State::Head:
            read_head(bytes);
            break;
        case State::Body:
        case State::ChunkData: {
            // With 10 body bytes left and 4 arriving, all 4 are dropped and 6 remain; the slice is
            // then empty, so feed returns and waits for more.
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(body_left_, bytes.size()));
            bytes.remove_prefix(n);
            body_left_ -= n;
            if (body_left_ > 0) break;
            if (state_ == State::Body)
                finish_request();
            else
                state_ = State::ChunkEnd;
            break;
        }
        case State::ChunkSize:
        case State::ChunkEnd:
        case State::Trailers:
            read_line(bytes);
            break;
        case State::Rest:  // the connection closes after the answers already due
            bytes = {};
            break;
        }
    }
}

bool RequestReader::next(RequestSeen& request) {
    if (pending_.empty()) return false;
    request = pending_.front();
    pending_.pop_front();
    return true;
}

// True only while a body is still awaited. Clearing the flag sends 100 Continue at most once, and
// finish_request clears it when the body has already arrived.
bool RequestReader::take_continue_due() {
    if (!expects_continue_ || state_ == State::Head || state_ == State::Rest) return false;
    expects_continue_ = false;
    return true;
}

void RequestReader::read_head(std::string_view& bytes) {
    // Empty lines before a request are skipped, as between pipelined requests.
    if (head_.empty())
        while (!bytes.empty() && (bytes.front() == '\r' || bytes.front() == '\n')) bytes.remove_prefix(1);
    if (bytes.empty()) return;

    const std::size_t had = head_.size();
    head_.append(bytes);
    // The end marker may straddle old and new bytes, so the scan starts up to 3 bytes back into
    // what was already held.
    const std::size_t end = head_end(head_, had < 3 ? 0 : had - 3);
    if (end == std::string::npos) {
        bytes = {};
        // An oversized head is dropped and recorded as a plain request that closes the connection,
        // so it still gets an answer before Rest.
        if (head_.size() > kMaxHead) {
            head_.clear();
            current_ = RequestSeen{};
            current_.keep_alive = false;
            finish_request();
        }
        return;
    }
    // end - had is how many of the new bytes belong to the head; the rest stay in `bytes` for
    // feed's next round.
    bytes.remove_prefix(end - had);  // what follows the head is its body or the next request
    head_.resize(end);
    // A moved-from string's contents are unspecified; clear() makes head_ empty, which also
    // re-enables skipping blank lines before the next request.
    const std::string head = std::move(head_);
    head_.clear();
    start_body(head);
}

void RequestReader::start_body(std::string_view head) {
    current_ = RequestSeen{};
    const std::size_t line_end = head.find('\n');
    const std::string_view request_line = trim(head.substr(0, line_end));
    const std::string_view method = request_line.substr(0, request_line.find(' '));
    const std::size_t last_space = request_line.rfind(' ');
    const std::string_view version =
        last_space == std::string_view::npos ? std::string_view() : request_line.substr(last_space + 1);
    current_.head_only = method == "HEAD";
    current_.http10 = version == "HTTP/1.0";

    bool asked_close = false, asked_keep_alive = false, expects = false, chunked = false;
    bool has_encoding = false, has_length = false, bad_length = false;
    std::uint64_t length = 0;
    std::string_view rest = head.substr(line_end + 1);
    while (!rest.empty()) {
        const std::size_t eol = rest.find('\n');
        const std::string_view line = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string name = lower(trim(line.substr(0, colon)));
        const std::string_view value = trim(line.substr(colon + 1));
        if (name == "connection") {
            for_each_token(value, [&](const std::string& token) {
                asked_close |= token == "close";
                asked_keep_alive |= token == "keep-alive";
            });
        } else if (name == "content-length") {
            std::uint64_t n = 0;
            // A repeated equal length is accepted; an unparsable value, or "5" then "6", marks the
            // length bad.
            bad_length |= !parse_number(value, 10, n) || (has_length && n != length);
            has_length = true;
            length = n;
        } else if (name == "transfer-encoding") {
            has_encoding = true;
            // Only the last coding counts: "gzip, chunked" is chunked, "chunked, gzip" is not and
            // falls to the close branch.
            for_each_token(value, [&](const std::string& token) { chunked = token == "chunked"; });
        } else if (name == "expect") {
            expects = lower(value) == "100-continue";
        }
    }
    // close wins over keep-alive; HTTP/1.0 stays open only when it asked to.
    current_.keep_alive = !asked_close && (!current_.http10 || asked_keep_alive);

    // A chunked encoding takes precedence, and any Content-Length is ignored.
    if (has_encoding && chunked) {
        state_ = State::ChunkSize;
        expects_continue_ = expects;
    } else if (has_encoding || (has_length && bad_length)) {
        // A body that runs to the end of the connection, or one whose end cannot be known:
        // answered, then the connection is closed.
        current_.keep_alive = false;
        finish_request();
    } else if (length > 0) {
        state_ = State::Body;
        body_left_ = length;
        expects_continue_ = expects;
    } else {
        finish_request();  // no body: POST and the like without a length included
    }
}

void RequestReader::read_line(std::string_view& bytes) {
    const std::size_t eol = bytes.find('\n');
    head_.append(bytes.substr(0, eol));
    bytes.remove_prefix(eol == std::string_view::npos ? bytes.size() : eol + 1);
    if (eol == std::string_view::npos) {
        if (head_.size() > kMaxHead) {
            head_.clear();
            current_.keep_alive = false;
            finish_request();
        }
        return;
    }
    const std::string line = std::move(head_);
    head_.clear();

    if (state_ == State::ChunkEnd) {  // the line break after a chunk's data
        state_ = State::ChunkSize;
    } else if (state_ == State::Trailers) {
        if (trim(line).empty()) finish_request();
    } else {
        std::uint64_t size = 0;
        // Chunk extensions after ';' are dropped: "1A;x=y\r" yields 26.
        const std::string_view digits = trim(std::string_view(line).substr(0, line.find(';')));
        if (!parse_number(digits, 16, size)) {
            current_.keep_alive = false;  // the body's end cannot be found
            finish_request();
        } else if (size == 0) {
            state_ = State::Trailers;
        } else {
            state_ = State::ChunkData;
            body_left_ = size;
        }
    }
}

// A keep-alive request returns the reader to Head for the next one; otherwise Rest drops
// everything after it.
void RequestReader::finish_request() {
    pending_.push_back(current_);
    expects_continue_ = false;
    state_ = current_.keep_alive ? State::Head : State::Rest;
}
