/*
 * Feeds byte streams to RequestReader and checks which requests it reports, in order, with their
 * HEAD and keep-alive flags, and whether it is idle afterwards. Seen keeps only the two flags the
 * tests compare, and drain pops every finished request through next, so the queue is empty when
 * idle() is checked. Every framing case is fed both whole and one byte at a time. Further tests
 * cover when a 100-continue answer is due and the cap on the size of a head.
 */
#include "request_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// http10 is left out; operator== and operator<< let EXPECT_EQ compare and print whole vectors of
// these.
struct Seen {
    bool head_only;
    bool keep_alive;
    bool operator==(const Seen& o) const { return head_only == o.head_only && keep_alive == o.keep_alive; }
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << (s.head_only ? "HEAD" : "full") << (s.keep_alive ? "/keep" : "/close");
}

const Seen kFull{false, true};
const Seen kHead{true, true};
const Seen kLast{false, false};  // answered, then the connection closes

// Calls next until it returns false, so afterwards idle() depends only on the reader's state and
// any partial head.
std::vector<Seen> drain(RequestReader& reader) {
    std::vector<Seen> got;
    RequestSeen request;
    while (reader.next(request)) got.push_back({request.head_only, request.keep_alive});
    return got;
}

TEST(RequestReader, FindsWhereEachRequestEnds) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<Seen> want;
        bool idle_after;  // waiting for a further request (never after one that closes)
    };
    const std::string get = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    // When the framing cannot be trusted (a length that is not a number, two different lengths, a
    // transfer coding that does not end in chunked, or a bad chunk size), the request is reported
    // as one that closes the connection, and the bytes after it are never read as a further
    // request.
    const Case cases[] = {
        {"one GET", get, {kFull}, true},
        {"two pipelined", get + get, {kFull, kFull}, true},
        {"any method and path", "PROPFIND /a%0Ab HTTP/1.1\r\n\r\nBREW /%0d?x HTTP/1.1\r\n\r\n", {kFull, kFull}, true},
        {"HEAD", "HEAD /x HTTP/1.1\r\n\r\n" + get, {kHead, kFull}, true},
        {"body by length, then the next", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello" + get, {kFull, kFull}, true},
        {"a body that looks like a request",
         "PUT / HTTP/1.1\r\ncontent-length:  " + std::to_string(get.size()) + " \r\n\r\n" + get, {kFull}, true},
        {"POST without length has no body", "POST / HTTP/1.1\r\n\r\n" + get, {kFull, kFull}, true},
        {"chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n" + get,
         {kFull, kFull}, true},
        {"chunk extension and trailer",
         "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, Chunked\r\n\r\nA;x=1\r\n0123456789\r\n0\r\nT: 1\r\n\r\n" + get,
         {kFull, kFull}, true},
        {"asked to close", "GET / HTTP/1.1\r\nConnection: Keep-Alive, close\r\n\r\n" + get, {kLast}, false},
        {"HTTP/1.0 closes", "GET / HTTP/1.0\r\n\r\n" + get, {kLast}, false},
        {"HTTP/1.0 asking to stay", "GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", {kFull}, true},
        {"bare line feeds and blank lines between", "\r\n\nGET / HTTP/1.1\nA: b\n\n\r\n" + get, {kFull, kFull}, true},
        {"length that is not a number", "POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\nx" + get, {kLast}, false},
        {"two different lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxy", {kLast}, false},
        {"body to the end of the stream", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\nzz" + get, {kLast}, false},
        {"chunk size that is not a number", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n" + get,
         {kLast}, false},
        {"head not yet ended", "GET / HTTP/1.1\r\nHost: x\r\n", {}, false},
        {"body not yet all here", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", {}, false},
        {"chunks not yet ended", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", {}, false},
    };
    for (const auto& c : cases) {
        // Whole, then one byte at a time: where the reads happen to split must not matter.
        for (const bool bytewise : {false, true}) {
            // A fresh reader for each run, so nothing left from the whole-input run carries into
            // the byte-by-byte one.
            RequestReader reader;
            if (bytewise) {
                // Each view points at the loop variable, which changes on the next iteration, so
                // the view is only good for this one call.
                for (char b : c.bytes) reader.feed(std::string_view(&b, 1));
            } else {
                reader.feed(c.bytes);
            }
            const std::string what = std::string(c.what) + (bytewise ? " (byte by byte)" : "");
            EXPECT_EQ(c.want, drain(reader)) << what;
            EXPECT_EQ(c.idle_after, reader.idle()) << what;
        }
    }
}

// After a head with Expect: 100-continue whose body is still owed, the first call returns true and
// the next returns false. When the body arrives in the same feed, the request is already complete
// and nothing is due.
TEST(RequestReader, ExpectContinueIsDueOnlyWhileTheBodyIsAwaited) {
    RequestReader reader;
    reader.feed("POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
    EXPECT_TRUE(reader.take_continue_due());
    EXPECT_FALSE(reader.take_continue_due()) << "once per request";
    reader.feed("abc");
    EXPECT_EQ(std::vector<Seen>{kFull}, drain(reader));

    RequestReader whole;  // the body came along with the head: nothing to wait for
    whole.feed("POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_FALSE(whole.take_continue_due());
    EXPECT_EQ(std::vector<Seen>{kFull}, drain(whole));
}

// 17 blocks of 64 KiB (1,114,112 bytes) follow the open header line, so the head passes kMaxHead
// (1,048,576) without ever ending; the reader still reports one request, which closes the
// connection.
TEST(RequestReader, AHeadThatNeverEndsIsCutAtTheLimit) {
    RequestReader reader;
    reader.feed("GET / HTTP/1.1\r\nX: ");
    const std::string filler(64 * 1024, 'a');
    for (std::size_t fed = 0; fed <= RequestReader::kMaxHead; fed += filler.size()) reader.feed(filler);
    EXPECT_EQ(std::vector<Seen>{kLast}, drain(reader));
}

}  // namespace
