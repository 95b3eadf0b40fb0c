// Splits the bytes arriving on one connection into HTTP/1.x requests. The page server answers
// every request the same way, so only what decides the framing is read: where each request ends
// (its head, then a body announced by Content-Length or sent in chunks, which is skipped), whether
// it is a HEAD request, and whether the connection stays open after the answer. Nothing in the
// request is refused: the method, path, query and other headers are never looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

struct RequestSeen {
    bool head_only = false;   // a HEAD request: the answer carries no body
    bool keep_alive = true;   // the connection stays open for further requests after the answer
    bool http10 = false;      // an HTTP/1.0 request (keep-alive only when it asked for it)
};

class RequestReader {
public:
    // Takes the next bytes of the connection, in order.
    void feed(std::string_view bytes);

    // Pops the oldest whole request taken so far; false when there is none.
    bool next(RequestSeen& request);

    // True once for a request that asked "Expect: 100-continue" and whose body has not all
    // arrived yet: its sender may wait for the interim answer before sending the body.
    bool take_continue_due();

    // Nothing of a further request has arrived: the connection is idle between requests.
    bool idle() const { return state_ == State::Head && pending_.empty() && head_.empty(); }

    // A head larger than this ends the connection after its answer: nothing a browser sends
    // comes near it, and it bounds what one connection can make the server hold.
    static constexpr std::size_t kMaxHead = 1 << 20;

private:
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Rest };

    void read_head(std::string_view& bytes);
    void start_body(std::string_view head);
    void read_line(std::string_view& bytes);
    void finish_request();

    State state_ = State::Head;
    std::string head_;          // the head (or chunk line) read so far
    std::uint64_t body_left_ = 0;
    RequestSeen current_;
    bool expects_continue_ = false;
    std::deque<RequestSeen> pending_;
};
