// Hostile requests against the real binary, sent over raw sockets: oversized heads and bodies,
// trickling connections, malformed tokens and arguments, more connections than allowed. Each
// case has its expected answer, and while it runs a normal database call must still answer
// within a second.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "auth/jwt.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {
namespace {

using domain::Role;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMB = 1024 * 1024;

// ---- a raw HTTP client --------------------------------------------------------------------------

int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

struct Outcome {
    int status = 0;
    std::string body;
    std::size_t sent = 0;  // bytes the client managed to send before the answer came
    bool closed = false;   // the service closed the connection
};

// Whether `in` holds a whole answer (head and Content-Length bytes of body).
bool complete(const std::string& in) {
    const auto end = in.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    const auto cl = in.find("Content-Length: ");
    if (cl == std::string::npos || cl > end) return true;
    return in.size() >= end + 4 + std::stoul(in.substr(cl + 16));
}

// Sends `head`, then `piece` again and again up to `total` bytes (0: nothing more), and stops
// sending as soon as the service answers. Gives up after `limit`.
Outcome exchange(int port, const std::string& head, const std::string& piece = "", std::size_t total = 0,
                 std::atomic<bool>* under_way = nullptr, std::chrono::seconds limit = std::chrono::seconds(30)) {
    Outcome o;
    const int fd = connect_to(port);
    if (fd < 0) return o;
    std::string in;
    std::size_t head_sent = 0, piece_at = 0;
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline && !complete(in)) {
        const bool more = head_sent < head.size() || (piece.size() && o.sent < head.size() + total);
        pollfd p{fd, static_cast<short>(POLLIN | (more ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[65536];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                o.closed = true;
                break;
            }
            in.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (p.revents & POLLOUT) {
            const std::string& src = head_sent < head.size() ? head : piece;
            const std::size_t at = head_sent < head.size() ? head_sent : piece_at;
            const ssize_t n = ::send(fd, src.data() + at, src.size() - at, MSG_NOSIGNAL);
            if (n < 0) continue;
            o.sent += static_cast<std::size_t>(n);
            if (head_sent < head.size()) head_sent += static_cast<std::size_t>(n);
            else piece_at = (piece_at + static_cast<std::size_t>(n)) % piece.size();
            if (under_way) *under_way = true;
        }
    }
    if (under_way) *under_way = true;
    ::close(fd);
    if (in.rfind("HTTP/1.1 ", 0) == 0) o.status = std::stoi(in.substr(9, 3));
    const auto end = in.find("\r\n\r\n");
    if (end != std::string::npos) o.body = in.substr(end + 4);
    return o;
}

long rss_kb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// ---- the fixture ----------------------------------------------------------------------------------

class Hostile : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cloud_ = new TestCloud();
        world_ = new World(make_world(*cloud_));
    }
    static void TearDownTestSuite() {
        delete world_;
        delete cloud_;
    }
    static TestCloud& cloud() { return *cloud_; }
    static const World& world() { return *world_; }

    // A normal database call, timed while an attack runs.
    static void expect_normal_call_answers() {
        const auto start = Clock::now();
        Reply r = cloud().rpc(world().token(Role::Buyer), "quenor_inventory_portal_context_v426");
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EXPECT_EQ(r.status, 200) << r.text;
        EXPECT_LT(took, 1000) << "a normal call waited behind the attack";
    }

    // Runs `attack` on its own thread; once it is under way, a normal call must still answer.
    static Outcome during(const std::function<Outcome(std::atomic<bool>&)>& attack) {
        std::atomic<bool> under_way{false};
        auto running = std::async(std::launch::async, [&] { return attack(under_way); });
        while (!under_way) std::this_thread::yield();
        expect_normal_call_answers();
        return running.get();
    }

    std::string rpc_head(const std::string& name, const std::string& framing) const {
        return "POST /rest/v1/rpc/" + name + " HTTP/1.1\r\nHost: t\r\napikey: " + cloud().api_key() +
               "\r\nAuthorization: Bearer " + world().token(Role::Buyer) + "\r\nContent-Type: application/json\r\n" +
               framing + "\r\n";
    }

    static TestCloud* cloud_;
    static World* world_;
};
TestCloud* Hostile::cloud_ = nullptr;
World* Hostile::world_ = nullptr;

// ---- oversized heads and bodies --------------------------------------------------------------------

TEST_F(Hostile, OversizedRequestsAreRefusedAsTheyArrive) {
    std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
    std::string lines;
    for (int i = 0; i < 1000; ++i) lines += "X-Filler-" + std::to_string(i) + ": b\r\n";
    const std::string fn_head = "POST /functions/v1/quenor-vantle-staff-one-click HTTP/1.1\r\nHost: t\r\napikey: " +
                                cloud().api_key() + "\r\nAuthorization: Bearer " + world().token(Role::Owner) + "\r\n";
    struct Case {
        const char* what;
        std::string head, piece;
        std::size_t total;
        int status;
        const char* field;  // the field of the route's own error shape that carries the sentence
    };
    const Case cases[] = {
        {"chunked body of 100 MB to a database function", rpc_head("quenor_inventory_portal_context_v426", "Transfer-Encoding: chunked\r\n"),
         chunk, 100 * kMB, 413, "message"},
        {"chunked body of 100 MB to no route", "POST /nowhere HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n", chunk,
         100 * kMB, 413, "message"},
        {"body of 100 MB without a length", rpc_head("quenor_inventory_portal_context_v426", ""), std::string(0x10000, 'a'),
         100 * kMB, 413, "message"},
        {"declared body of 100 MB to a server function", fn_head + "Content-Length: 104857600\r\n\r\n",
         std::string(0x10000, '['), 100 * kMB, 413, "error"},
        {"header line of 200 MB", "GET /health HTTP/1.1\r\nHost: t\r\nX-Long: ", std::string(0x10000, 'a'), 200 * kMB, 431,
         "message"},
        {"300,000 header lines", "GET /health HTTP/1.1\r\nHost: t\r\n", lines, 300 * lines.size(), 431, "message"},
        {"101 header fields", "GET /health HTTP/1.1\r\nHost: t\r\n" + lines.substr(0, lines.find("X-Filler-100:")) + "\r\n", "",
         0, 431, "message"},
        {"header field of 9 KB", "GET /health HTTP/1.1\r\nHost: t\r\nX-Wide: " + std::string(9 * 1024, 'w') + "\r\n\r\n", "",
         0, 431, "message"},
        {"request target of 1 MB", "GET /" + std::string(kMB, 'a') + " HTTP/1.1\r\nHost: t\r\n\r\n", "", 0, 431, "message"},
        {"not HTTP", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", "", 0, 400, "message"},
    };
    const long rss_before = rss_kb(cloud().pid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = during([&](std::atomic<bool>& under_way) {
            return exchange(cloud().port(), c.head, c.piece, c.total, &under_way);
        });
        EXPECT_EQ(o.status, c.status) << o.body.substr(0, 200);
        EXPECT_LT(o.sent, 26 * kMB) << "the answer waited for the body";
        const json body = json::parse(o.body, nullptr, false);
        EXPECT_TRUE(body.is_object() && body.contains(c.field)) << o.body.substr(0, 200);
    }
    EXPECT_LT(rss_kb(cloud().pid()) - rss_before, 64 * 1024) << "refused bytes were kept in memory";
}

TEST_F(Hostile, NestedBracketsToAServerFunctionAreRefusedQuickly) {
    const std::string brackets(kMB - 16, '[');
    const Outcome o = during([&](std::atomic<bool>& under_way) {
        const std::string head = "POST /functions/v1/quenor-vantle-staff-one-click HTTP/1.1\r\nHost: t\r\napikey: " +
                                 cloud().api_key() + "\r\nAuthorization: Bearer " + world().token(Role::Owner) +
                                 "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(brackets.size()) +
                                 "\r\n\r\n" + brackets;
        return exchange(cloud().port(), head, "", 0, &under_way);
    });
    EXPECT_EQ(o.status, 400) << o.body.substr(0, 200);
    EXPECT_TRUE(json::parse(o.body, nullptr, false).contains("error")) << o.body.substr(0, 200);
}

// ---- slow and many connections ---------------------------------------------------------------------

TEST_F(Hostile, TricklingConnectionsAreClosedAtTheHeadDeadline) {
    std::vector<int> slow;
    for (int i = 0; i < 200; ++i) {
        const int fd = connect_to(cloud().port());
        ASSERT_GE(fd, 0);
        slow.push_back(fd);
    }
    // One header line per connection every 200 ms: never a whole head, never silent for long.
    // The trickling thread counts the connections the service has closed and says so.
    std::mutex m;
    std::condition_variable changed;
    bool stop = false, under_way = false;
    std::size_t open = slow.size();
    std::thread trickle([&] {
        std::vector<bool> closed(slow.size(), false);
        for (int fd : slow) ::send(fd, "GET /health HTTP/1.1\r\n", 22, MSG_NOSIGNAL);
        for (;;) {
            std::size_t still_open = 0;
            for (std::size_t i = 0; i < slow.size(); ++i) {
                if (closed[i]) continue;
                char c;
                const ssize_t got = ::recv(slow[i], &c, 1, 0);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ||
                    ::send(slow[i], "X-Slow: 1\r\n", 11, MSG_NOSIGNAL) < 0)
                    closed[i] = true;
                else
                    ++still_open;
            }
            std::unique_lock lock(m);
            under_way = true;
            open = still_open;
            changed.notify_all();
            // The attacker's pace (the input of this case), cut short when the test is done.
            if (changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return stop; })) return;
        }
    });
    auto all_closed = [&] { return open == 0; };
    {
        std::unique_lock lock(m);
        changed.wait(lock, [&] { return under_way; });
    }
    expect_normal_call_answers();
    // The head deadline is 10 s from the first byte: wait for every connection to be closed.
    {
        std::unique_lock lock(m);
        changed.wait_for(lock, std::chrono::seconds(20), all_closed);
        stop = true;
        changed.notify_all();
    }
    trickle.join();
    EXPECT_TRUE(all_closed()) << "a trickling connection outlived the head deadline";
    for (int fd : slow) ::close(fd);
    expect_normal_call_answers();
}

TEST(HostileConnections, BeyondTheCapAClearRefusal) {
    TestCloud cloud(std::map<std::string, std::string>{{"QUENOR_CLOUD_MAX_CONNECTIONS", "20"}});
    std::vector<int> idle;
    for (int i = 0; i < 20; ++i) idle.push_back(connect_to(cloud.port()));
    // The service counts a connection once it has accepted it: the cap shows as soon as a
    // request on one of them has been answered.
    const Outcome first = exchange(cloud.port(), "GET /health HTTP/1.1\r\nHost: t\r\n\r\n");
    const Outcome refused = first.status == 503 ? first : exchange(cloud.port(), "GET /health HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(refused.status, 503);
    EXPECT_NE(refused.body.find("busy"), std::string::npos) << refused.body;
    for (int fd : idle) ::close(fd);
    Outcome later;
    for (int i = 0; i < 100 && later.status != 200; ++i) later = exchange(cloud.port(), "GET /health HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(later.status, 200) << "closed connections give their places back";
}

// ---- input faults answer in the route's own shape, never 500 -------------------------------------

TEST_F(Hostile, MalformedInputIsTheCallersFault) {
    const std::string secret = cloud().signing_secret();
    json claims = auth::jwt_verify(world().token(Role::Buyer), secret, now_epoch()).claims;
    claims["aud"] = json::array({"authenticated"});
    const std::string list_audience = auth::jwt_sign(claims, secret);
    const std::string link_key = crypto::hmac_sha256(secret, "storage-download-links");
    auto link = [&](const json& url, const json& scope) {
        return "/storage/v1/object/sign/exports/x/a.csv?token=" +
               auth::jwt_sign({{"url", url}, {"scope", scope}, {"exp", now_epoch() + 600}}, link_key);
    };
    struct Case {
        const char* what;
        std::function<Reply()> call;
        int status;
        const char* field;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"one-click with a null workspace",
         [&] { return cloud().function(world().token(Role::Owner), "quenor-vantle-staff-one-click", R"({"workspace":null})"); },
         400, "error", ""},
        {"database call with an audience list",
         [&] { return cloud().rpc(list_audience, "quenor_inventory_portal_context_v426"); }, 401, "message", "Invalid JWT"},
        {"server function with an audience list",
         [&] { return cloud().function(list_audience, "quenor-vantle-staff-one-click", "{}"); }, 401, "message", "Invalid JWT"},
        {"download link with a numeric url", [&] { return cloud().request("GET", link(42, "download")); }, 400, "message",
         "invalid signature"},
        {"download link with a list scope",
         [&] { return cloud().request("GET", link("exports/x/a.csv", json::array({"download"}))); }, 400, "message",
         "invalid signature"},
        {"sign-in with an e-mail of 10,000 characters",
         [&] { return cloud().password_grant(std::string(10000, 'a') + "@x.example", "whatever"); }, 400, "msg",
         "Unable to validate email address: invalid format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::promise<Reply> answer;
        std::thread caller([&] { answer.set_value(c.call()); });
        expect_normal_call_answers();
        caller.join();
        const Reply r = answer.get_future().get();
        EXPECT_EQ(r.status, c.status) << r.text;
        ASSERT_TRUE(r.body.is_object() && r.body.contains(c.field)) << r.text;
        if (!c.text.empty()) EXPECT_EQ(r.body[c.field], c.text);
    }
}

TEST_F(Hostile, LongEmailsNeverReachTheLimiter) {
    // More attempts than the per-e-mail burst: an over-long address is refused as malformed each
    // time, never counted (a count would mean the limiter kept it).
    for (int i = 0; i < 12; ++i) {
        Reply r = cloud().password_grant(std::string(300, 'b') + "@x.example", "whatever");
        ASSERT_EQ(r.status, 400) << r.text;
        EXPECT_EQ(r.body["error_code"], "validation_failed");
    }
}

}  // namespace
}  // namespace quenor::testing
