#include "page_server.hpp"

#include "embedded_page.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A client connection on raw sockets, so that any request can be sent exactly as written.
// A read that waits over 10 s fails the test instead of hanging it.
class RawConnection {
public:
    explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval limit{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawConnection() { ::close(fd_); }
    bool connected() const { return connected_; }
    void send(const std::string& text) { ASSERT_EQ(::write(fd_, text.data(), text.size()), ssize_t(text.size())); }

    // One whole response with its body (Content-Length bytes); "" if the connection ends first.
    std::string read_response() {
        std::size_t need = std::string::npos;
        while (need == std::string::npos || got_.size() < need) {
            if (!read_more()) return "";
            const auto head_end = got_.find("\r\n\r\n");
            if (need == std::string::npos && head_end != std::string::npos) {
                const auto at = got_.find("Content-Length: ");
                if (at == std::string::npos || at > head_end) return "";
                need = head_end + 4 + std::stoul(got_.substr(at + 16));
            }
        }
        std::string response = got_.substr(0, need);
        got_.erase(0, need);
        return response;
    }

    // The head of one response, without looking for a body.
    std::string read_head() {
        while (got_.find("\r\n\r\n") == std::string::npos)
            if (!read_more()) return "";
        const auto end = got_.find("\r\n\r\n") + 4;
        std::string head = got_.substr(0, end);
        got_.erase(0, end);
        return head;
    }

    // True when the server has closed the connection (and sent nothing more).
    bool closed_by_server() { return got_.empty() && !read_more(); }

private:
    bool read_more() {
        char buf[65536];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) return false;
        got_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    int fd_;
    bool connected_ = false;
    std::string got_;
};

// The answer every request gets: 200, the four headers once each, the length and the page.
void expect_page_answer(const std::string& response, const std::string& what) {
    const auto head_end = response.find("\r\n\r\n");
    ASSERT_NE(std::string::npos, head_end) << what << ": no whole answer";
    const std::string head = response.substr(0, head_end + 2);
    EXPECT_EQ(0u, head.rfind("HTTP/1.1 200 OK\r\n", 0)) << what << ": " << head.substr(0, head.find('\r'));
    for (const auto& [name, value] : kPageHeaders) {
        const std::string line = std::string("\r\n") + name + ": " + value + "\r\n";
        EXPECT_NE(std::string::npos, head.find(line)) << what << ": " << name;
        EXPECT_EQ(head.find(std::string("\r\n") + name + ":"), head.rfind(std::string("\r\n") + name + ":"))
            << what << ": " << name << " twice";
    }
    EXPECT_TRUE(response.substr(head_end + 4) == embedded_page())
        << what << ": body of " << response.size() - head_end - 4 << " bytes";
}

// Waits (up to 10 s) until a connection to `port` is refused: the listener has closed.
bool listener_closes(int port) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
        if (!RawConnection(port).connected()) return true;
        std::this_thread::sleep_for(milliseconds(5));
    }
    return false;
}

const std::string kGet = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

class PageServerTest : public testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<PageServer>(embedded_page());
        ASSERT_TRUE(server->start_on_loopback());
    }
    // Destroying the server ends every connection and waits for its threads, shut down or not.
    std::unique_ptr<PageServer> server;
};

TEST(EmbeddedPage, IsTheBuiltPageByteForByte) {
    const std::string built = read_file(QUENOR_PAGE_PATH);
    ASSERT_FALSE(built.empty());
    EXPECT_TRUE(embedded_page() == built) << "embedded " << embedded_page().size() << " bytes, built "
                                          << built.size();
}

TEST_F(PageServerTest, ListensOnLoopbackAtASystemChosenPort) {
    EXPECT_GT(server->port(), 0);
    EXPECT_EQ("http://127.0.0.1:" + std::to_string(server->port()) + "/", server->page_url());

    PageServer second{embedded_page()};
    ASSERT_TRUE(second.start_on_loopback());
    EXPECT_NE(server->port(), second.port());
}

TEST_F(PageServerTest, AnswersAHeadRequestWithTheHeadersAlone) {
    RawConnection client(server->port());
    client.send("HEAD /x HTTP/1.1\r\n\r\n");
    const std::string head = client.read_head();
    EXPECT_EQ(0u, head.rfind("HTTP/1.1 200 OK\r\n", 0)) << head;
    EXPECT_NE(std::string::npos, head.find("\r\nContent-Length: " + std::to_string(embedded_page().size()) + "\r\n"));
    // Had a body followed the head, this answer would start inside it.
    client.send(kGet);
    expect_page_answer(client.read_response(), "GET after HEAD");
}

TEST_F(PageServerTest, ServesEveryConnectionAtOnce) {
    // Idle keep-alive connections and requests whose headers never end each hold a connection;
    // none of them may keep a new request waiting.
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 20; ++i) {
        held.push_back(std::make_unique<RawConnection>(server->port()));
        held.back()->send(kGet);
        ASSERT_FALSE(held.back()->read_response().empty()) << "connection " << i;
    }
    for (int i = 0; i < 10; ++i) {
        held.push_back(std::make_unique<RawConnection>(server->port()));
        held.back()->send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    RawConnection fresh(server->port());
    fresh.send(kGet);
    expect_page_answer(fresh.read_response(), "a request beside 30 held connections");
}

TEST_F(PageServerTest, ShutdownClosesIdleConnectionsAtOnce) {
    RawConnection idle(server->port());
    idle.send(kGet);
    ASSERT_FALSE(idle.read_response().empty());

    EXPECT_TRUE(server->shutdown_within(std::chrono::seconds(30))) << "an idle connection held the shutdown";
    EXPECT_TRUE(idle.closed_by_server());
    EXPECT_FALSE(RawConnection(server->port()).connected()) << "the listener stays open after the shutdown";
}

TEST_F(PageServerTest, ShutdownLetsARequestInProgressFinishThenClosesIt) {
    RawConnection slow(server->port());
    slow.send(kGet);
    ASSERT_FALSE(slow.read_response().empty());  // a connection thread holds it
    slow.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");

    auto shutdown = std::async(std::launch::async, [&] { return server->shutdown_within(std::chrono::seconds(30)); });
    ASSERT_TRUE(listener_closes(server->port()));
    slow.send("\r\n");  // the request ends after the shutdown began
    expect_page_answer(slow.read_response(), "request in progress at the shutdown");
    EXPECT_TRUE(slow.closed_by_server());
    EXPECT_TRUE(shutdown.get());
}

TEST_F(PageServerTest, ShutdownReturnsAtTheDeadlineWhenARequestNeverEnds) {
    RawConnection slow(server->port());
    slow.send(kGet);
    ASSERT_FALSE(slow.read_response().empty());
    slow.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");

    const auto start = Clock::now();
    EXPECT_FALSE(server->shutdown_within(milliseconds(300)));
    EXPECT_GE(Clock::now() - start, milliseconds(300));
    EXPECT_FALSE(RawConnection(server->port()).connected()) << "the listener stays open after the shutdown";
}

}  // namespace
