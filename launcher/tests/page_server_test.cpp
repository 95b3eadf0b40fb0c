#include "page_server.hpp"

#include "embedded_page.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An open TCP connection to the server that sends what it is told and then just stays open.
class RawConnection {
public:
    explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawConnection() { ::close(fd_); }
    bool connected() const { return connected_; }
    void send(const std::string& text) { ASSERT_EQ(::write(fd_, text.data(), text.size()), ssize_t(text.size())); }

    // Reads one whole response (headers, then Content-Length bytes); false if the connection ends.
    bool read_response() {
        std::string got;
        char buf[65536];
        std::size_t need = std::string::npos;
        while (need == std::string::npos || got.size() < need) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) return false;
            got.append(buf, static_cast<std::size_t>(n));
            const auto head_end = got.find("\r\n\r\n");
            if (need == std::string::npos && head_end != std::string::npos) {
                const auto at = got.find("Content-Length: ");
                if (at == std::string::npos || at > head_end) return false;
                need = head_end + 4 + std::stoul(got.substr(at + 16));
            }
        }
        return true;
    }

private:
    int fd_;
    bool connected_ = false;
};

class PageServerTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start_on_loopback()); }
    void TearDown() override { server.shutdown_within(milliseconds(100)); }
    PageServer server{embedded_page()};
};

TEST(EmbeddedPage, IsTheBuiltPageByteForByte) {
    const std::string built = read_file(QUENOR_PAGE_PATH);
    ASSERT_FALSE(built.empty());
    EXPECT_TRUE(embedded_page() == built) << "embedded " << embedded_page().size() << " bytes, built "
                                          << built.size();
}

TEST_F(PageServerTest, ListensOnLoopbackAtASystemChosenPort) {
    EXPECT_GT(server.port(), 0);
    EXPECT_EQ("http://127.0.0.1:" + std::to_string(server.port()) + "/", server.page_url());

    PageServer second{embedded_page()};
    ASSERT_TRUE(second.start_on_loopback());
    EXPECT_NE(server.port(), second.port());
    second.shutdown_within(milliseconds(100));
}

TEST_F(PageServerTest, AnswersEveryPathAndMethodWithThePage) {
    httplib::Client client("127.0.0.1", server.port());
    struct Case {
        const char* method;
        const char* path;
    };
    const Case cases[] = {
        {"GET", "/"},           {"GET", "/index.html"}, {"GET", "/favicon.ico"},
        {"GET", "/a/b?x=1&y=2"}, {"POST", "/rest/v1/rpc/anything"}, {"HEAD", "/"},
        {"PUT", "/x"},          {"PATCH", "/x"},        {"DELETE", "/"},
        {"OPTIONS", "/"},
    };
    const std::string_view page = embedded_page();
    for (const auto& c : cases) {
        const std::string method = c.method;
        httplib::Result res = method == "GET"      ? client.Get(c.path)
                              : method == "POST"   ? client.Post(c.path, "{\"p_x\":1}", "application/json")
                              : method == "HEAD"   ? client.Head(c.path)
                              : method == "PUT"    ? client.Put(c.path, "body", "text/plain")
                              : method == "PATCH"  ? client.Patch(c.path, "body", "text/plain")
                              : method == "DELETE" ? client.Delete(c.path)
                                                   : client.Options(c.path);
        const std::string what = method + " " + c.path;
        ASSERT_TRUE(res) << what;
        EXPECT_EQ(200, res->status) << what;
        for (const auto& [name, value] : kPageHeaders) {
            EXPECT_EQ(1u, res->headers.count(name)) << what << " " << name;
            EXPECT_EQ(value, res->get_header_value(name)) << what << " " << name;
        }
        if (method == "HEAD") {
            EXPECT_EQ(std::to_string(page.size()), res->get_header_value("Content-Length")) << what;
        } else {
            EXPECT_TRUE(res->body == page) << what << ": " << res->body.size() << " bytes";
        }
    }
}

TEST_F(PageServerTest, ShutdownReturnsByTheDeadlineWhileConnectionsHangOn) {
    // An idle keep-alive connection and a request whose headers never finish both hold the
    // server's workers for seconds; the shutdown must not wait for them.
    httplib::Client idle("127.0.0.1", server.port());
    idle.set_keep_alive(true);
    ASSERT_TRUE(idle.Get("/"));
    RawConnection slow(server.port());
    ASSERT_TRUE(slow.connected());
    // A first whole request proves a worker took the connection; the second never ends.
    slow.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(slow.read_response());
    slow.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    // Let both workers settle into their waits: a worker that has not yet looped back when the
    // listener closes lets go at once, and there would be nothing left to wait for.
    std::this_thread::sleep_for(milliseconds(100));

    const auto start = Clock::now();
    const bool ended = server.shutdown_within(milliseconds(300));
    const auto took = Clock::now() - start;
    EXPECT_LT(took, milliseconds(2000));  // not the seconds the connections could hold it
    if (!ended) EXPECT_GE(took, milliseconds(280));  // requests in progress get until the deadline

    RawConnection after(server.port());
    EXPECT_FALSE(after.connected()) << "the listener stays open after the shutdown";
}

TEST_F(PageServerTest, ShutdownWithNothingOpenReturnsAtOnce) {
    {
        httplib::Client client("127.0.0.1", server.port());
        ASSERT_TRUE(client.Get("/"));
    }
    const auto start = Clock::now();
    EXPECT_TRUE(server.shutdown_within(milliseconds(1200)));
    EXPECT_LT(Clock::now() - start, milliseconds(1000));
}

}  // namespace
