// Hostile requests against the real binary, sent over raw sockets: oversized heads and bodies,
// trickling connections, bodies from callers without a key and stalled bodies from those with
// one, downloads held open and never read, malformed tokens, arguments and links, more
// connections than allowed. Each case has its expected answer and a bound on the service's memory
// (its resident set, read from /proc) where memory is what it attacks, and while it runs a normal
// database call must still answer within a second.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>

#include "auth/jwt.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "domain/files/files.hpp"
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

// A field of /proc/<pid>/status in kB: VmRSS (resident now) or VmHWM (the most it has been).
long status_kb(int pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}
long rss_kb(int pid) { return status_kb(pid, "VmRSS"); }
long peak_rss_kb(int pid) { return status_kb(pid, "VmHWM"); }

// Many connections at once, pumped from one thread: each sends a head and then `body_bytes` of
// body, stops sending once it is answered, and reads nothing but its answer.
class Flood {
public:
    struct Line {
        int fd = -1;
        std::size_t sent = 0;  // of head and body
        std::string in;        // what the service answered
        bool closed = false;   // by the service
        bool answered() const { return complete(in); }
        int status() const { return in.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(in.substr(9, 3)) : 0; }
        bool says(const std::string& header) const { return in.find("\r\n" + header + ": ") < in.find("\r\n\r\n"); }
    };

    Flood(int port, int count, std::string head, std::size_t body_bytes)
        : head_(std::move(head)), body_bytes_(body_bytes) {
        for (int i = 0; i < count; ++i) lines_.push_back({connect_to(port)});
    }
    ~Flood() {
        for (const Line& l : lines_)
            if (l.fd >= 0) ::close(l.fd);
    }
    const std::vector<Line>& lines() const { return lines_; }
    bool sent_all(const Line& l) const { return l.sent >= head_.size() + body_bytes_; }

    // Pumps until `settled` holds for every line; false when `limit` passed first.
    bool pump_until(const std::function<bool(const Line&)>& settled, std::chrono::seconds limit) {
        static const std::string filler(64 * 1024, 'f');
        const auto deadline = Clock::now() + limit;
        for (;;) {
            std::vector<pollfd> polls;
            std::vector<Line*> polled;
            bool all = true;
            for (Line& l : lines_) {
                all = all && settled(l);
                if (l.fd < 0 || l.closed) continue;
                const bool more = !sent_all(l) && !l.answered();
                polls.push_back({l.fd, static_cast<short>(POLLIN | (more ? POLLOUT : 0)), 0});
                polled.push_back(&l);
            }
            if (all) return true;
            if (Clock::now() > deadline || polls.empty()) return false;
            if (::poll(polls.data(), polls.size(), 100) <= 0) continue;
            for (std::size_t i = 0; i < polls.size(); ++i) {
                Line& l = *polled[i];
                if (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    char buf[16 * 1024];
                    const ssize_t n = ::recv(l.fd, buf, sizeof buf, 0);
                    if (n > 0)
                        l.in.append(buf, static_cast<std::size_t>(n));
                    else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                        l.closed = true;
                } else if (polls[i].revents & POLLOUT) {
                    const bool in_head = l.sent < head_.size();
                    const char* from = in_head ? head_.data() + l.sent : filler.data();
                    const std::size_t left =
                        in_head ? head_.size() - l.sent : std::min(filler.size(), head_.size() + body_bytes_ - l.sent);
                    const ssize_t n = ::send(l.fd, from, left, MSG_NOSIGNAL);
                    if (n > 0)
                        l.sent += static_cast<std::size_t>(n);
                    else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                        l.closed = true;
                }
            }
        }
    }

private:
    std::string head_;
    std::size_t body_bytes_;
    std::vector<Line> lines_;
};

// The most descriptors this test process may open, raised to what the system allows.
void raise_own_descriptor_limit() {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &lim);
    }
}

constexpr const char* kBridge = "quenor-vantle-download-bridge-v367";
constexpr std::size_t kFileCap = 25 * kMB;  // max_file_bytes by default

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

// ---- bodies: read only for callers who passed, within one budget, and only while they move -------

// 40 connections declaring a body each, sending all of it but the last byte and waiting: the
// service answers each from its head and keeps none of the bodies.
TEST_F(Hostile, CallersWithoutKeyOrTokenAreAnsweredFromTheHeadAlone) {
    const std::string key = "apikey: " + cloud().api_key() + "\r\n";
    struct Case {
        const char* what;
        std::string head;
        std::size_t declared;
    };
    const Case cases[] = {
        {"file to the hand-off, no key", "POST /functions/v1/" + std::string(kBridge) + " HTTP/1.1\r\nHost: t\r\n",
         kFileCap},
        {"file to the hand-off, no token",
         "POST /functions/v1/" + std::string(kBridge) + " HTTP/1.1\r\nHost: t\r\n" + key, kFileCap},
        {"database call, no key", "POST /rest/v1/rpc/quenor_inventory_portal_context_v426 HTTP/1.1\r\nHost: t\r\n",
         kMB},
        {"database call, forged token",
         "POST /rest/v1/rpc/quenor_inventory_portal_context_v426 HTTP/1.1\r\nHost: t\r\n" + key +
             "Authorization: Bearer " + world().token(Role::Buyer) + "x\r\n",
         kMB},
        {"sign-in, no key", "POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: t\r\n", kMB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const long before = rss_kb(cloud().pid());
        Flood flood(cloud().port(), 40,
                    c.head + "Content-Type: application/octet-stream\r\nx-file-name: a.csv\r\nContent-Length: " +
                        std::to_string(c.declared) + "\r\n\r\n",
                    c.declared - 1);
        ASSERT_TRUE(
            flood.pump_until([&](const Flood::Line& l) { return l.closed || l.answered() || flood.sent_all(l); },
                             std::chrono::seconds(120)));
        const long during = rss_kb(cloud().pid());
        expect_normal_call_answers();
        EXPECT_LT(during - before, 20 * 1024) << "bodies of refused callers were kept";
        flood.pump_until([](const Flood::Line& l) { return l.closed || l.answered(); }, std::chrono::seconds(30));
        for (const Flood::Line& l : flood.lines()) EXPECT_EQ(l.status(), 401) << l.in.substr(0, 300);
    }
}

// 40 signed-in connections declaring a file at the cap, sending all of it but the last byte and
// waiting: together they hold no more than the budget for bodies in flight (the rest are turned
// away at once with 503 and Retry-After), and the stalled ones are cut (408) well before the
// body deadline.
TEST_F(Hostile, SignedInBodiesShareOneBudgetAndMustKeepMoving) {
    constexpr std::size_t kBudget = 256 * kMB;  // max_body_bytes_in_flight by default
    const long before = rss_kb(cloud().pid());
    Flood flood(cloud().port(), 40,
                "POST /functions/v1/" + std::string(kBridge) + " HTTP/1.1\r\nHost: t\r\napikey: " + cloud().api_key() +
                    "\r\nAuthorization: Bearer " + world().token(Role::Owner) +
                    "\r\nContent-Type: text/csv\r\nx-file-name: a.csv\r\nContent-Length: " + std::to_string(kFileCap) +
                    "\r\n\r\n",
                kFileCap - 1);
    ASSERT_TRUE(flood.pump_until([&](const Flood::Line& l) { return l.closed || l.answered() || flood.sent_all(l); },
                                 std::chrono::seconds(120)));
    const long during = rss_kb(cloud().pid());
    expect_normal_call_answers();
    EXPECT_LT(during - before, static_cast<long>((kBudget + 64 * kMB) / 1024)) << "more bodies held than the budget";

    ASSERT_TRUE(
        flood.pump_until([](const Flood::Line& l) { return l.closed || l.answered(); }, std::chrono::seconds(60)))
        << "stalled bodies were never cut";
    int busy = 0, slow = 0;
    for (const Flood::Line& l : flood.lines()) {
        if (l.status() == 503) {
            ++busy;
            EXPECT_TRUE(l.says("Retry-After")) << l.in;
        } else {
            EXPECT_EQ(l.status(), 408) << l.in.substr(0, 300);
            slow += l.status() == 408;
        }
    }
    EXPECT_GE(busy, 40 - static_cast<int>(kBudget / kFileCap)) << "more bodies admitted than fit the budget";
    EXPECT_GE(slow, 1) << "no body was admitted at all";
    expect_normal_call_answers();
}

// ---- downloads --------------------------------------------------------------------------------------

// 12 clients ask for a 25 MB file and read nothing: the service holds neither a database worker
// nor the file for them, and a normal call answers beside them.
TEST_F(Hostile, DownloadsHeldOpenHoldNeitherWorkersNorTheirFiles) {
    const Reply link = cloud().function(world().token(Role::Owner), kBridge, std::string(kFileCap, 'd'),
                                        "application/octet-stream", {{"x-file-name", "big.bin"}});
    ASSERT_EQ(link.status, 200) << link.text;
    const std::string url = link.body.value("url", "");
    const std::string request = "GET " + url.substr(cloud().base_url().size()) + " HTTP/1.1\r\nHost: t\r\n\r\n";
    const long before = rss_kb(cloud().pid());
    std::vector<int> readers;
    for (int i = 0; i < 12; ++i) {
        const int fd = connect_to(cloud().port());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        readers.push_back(fd);
    }
    // Every download has begun once its first bytes are waiting on the client's side (unread).
    for (int fd : readers) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 60000), 1) << "a download never began";
    }
    const long during = rss_kb(cloud().pid());
    expect_normal_call_answers();
    EXPECT_LT(during - before, 64 * 1024) << "downloads held open keep their files in memory";
    for (int fd : readers) ::close(fd);
    expect_normal_call_answers();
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

// Callers past the cap that neither read their answer nor close, more of them than the service
// has descriptors to spare, must not keep the next caller waiting for its 503.
TEST(HostileConnections, BeyondTheCapEveryCallerIsAnsweredAtOnce) {
    raise_own_descriptor_limit();
    TestCloud cloud(std::map<std::string, std::string>{{"QUENOR_CLOUD_MAX_CONNECTIONS", "50"}},
                    /*descriptor_limit=*/512);
    const std::string health = "GET /health HTTP/1.1\r\nHost: t\r\n\r\n";
    std::vector<int> held;
    for (int i = 0; i < 50; ++i) {
        const int fd = connect_to(cloud.port());
        ASSERT_GE(fd, 0);
        held.push_back(fd);
    }
    // The cap shows once a request beside them has been refused.
    Outcome capped;
    for (int i = 0; i < 100 && capped.status != 503; ++i) capped = exchange(cloud.port(), health);
    ASSERT_EQ(capped.status, 503);
    for (int i = 0; i < 1000; ++i) {
        const int fd = connect_to(cloud.port());
        ASSERT_GE(fd, 0);
        ::send(fd, health.data(), health.size(), MSG_NOSIGNAL);
        held.push_back(fd);
    }
    const auto start = Clock::now();
    const Outcome next = exchange(cloud.port(), health, "", 0, nullptr, std::chrono::seconds(30));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(next.status, 503);
    EXPECT_NE(next.body.find("busy"), std::string::npos) << next.body;
    EXPECT_LT(took, 1000) << "the caller waited behind callers that never read their refusal";
    for (int fd : held) ::close(fd);
}

// A file at the cap, handed over by a signed-in caller, costs the service at most twice its size
// at the peak: the body as it arrives, and the pieces it is stored in one at a time.
TEST(HostileUploads, AFileAtTheCapPeaksAtTwiceItsSizeAtMost) {
    TestCloud cloud;
    World w = make_world(cloud);
    std::string bytes(kFileCap, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 >> 3);
    const long before = rss_kb(cloud.pid());
    const Reply r =
        cloud.function(w.token(Role::Owner), kBridge, bytes, "application/octet-stream", {{"x-file-name", "big.bin"}});
    ASSERT_EQ(r.status, 200) << r.text;
    const long peak = peak_rss_kb(cloud.pid());
    EXPECT_LE(peak - before, static_cast<long>(2 * kFileCap / 1024)) << "the upload was copied";
    // And it comes back whole.
    const std::string url = r.body.value("url", "");
    const Reply back = cloud.request("GET", url.substr(cloud.base_url().size()));
    ASSERT_EQ(back.status, 200);
    EXPECT_TRUE(back.text == bytes) << "got " << back.text.size() << " bytes";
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
    // A real file's link with the name the browser would save it under changed.
    const domain::StoredFile file = store::with_transaction(cloud().db(), store::TxMode::Write, [](store::Tx& tx) {
        return domain::store_file(tx, std::nullopt, "exports", "manifest.csv", "text/csv", "a,b\n", 600);
    });
    const std::string signed_url = domain::signed_download_url(cloud().base_url(), secret, file);
    const std::string renamed =
        signed_url.substr(cloud().base_url().size(), signed_url.find("&download=") - cloud().base_url().size()) +
        "&download=manifest.html";
    // A scan event as the sales terminal sends it, with one field changed.
    auto scan = [&](const char* field, const std::string& value) {
        json event = {{"event_id", "8c7d1f7e-4f4c-4b7e-9d0e-0a7a1f2b3c4d"},
                      {"barcode", "2000000000015"},
                      {"operation", "retail_sale"},
                      {"delta", -1},
                      {"physical_scans", 1},
                      {"reference", ""},
                      {"location_id", nullptr}};
        event[field] = value;
        return cloud().rpc(world().token(Role::SalesErp), "quenor_scanner_scan_batch",
                           {{"p_session_id", "any"}, {"p_events", json::array({event})}});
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
         [&] {
             return cloud().function(world().token(Role::Owner), "quenor-vantle-staff-one-click",
                                     R"({"workspace":null})");
         },
         400, "error", ""},
        {"database call with an audience list",
         [&] { return cloud().rpc(list_audience, "quenor_inventory_portal_context_v426"); }, 401, "message",
         "Invalid JWT"},
        {"server function with an audience list",
         [&] { return cloud().function(list_audience, "quenor-vantle-staff-one-click", "{}"); }, 401, "message",
         "Invalid JWT"},
        {"download link with a numeric url", [&] { return cloud().request("GET", link(42, "download")); }, 400,
         "message", "invalid signature"},
        {"download link with a list scope",
         [&] { return cloud().request("GET", link("exports/x/a.csv", json::array({"download"}))); }, 400, "message",
         "invalid signature"},
        {"sign-in with an e-mail of 10,000 characters",
         [&] { return cloud().password_grant(std::string(10000, 'a') + "@x.example", "whatever"); }, 400, "msg",
         "Unable to validate email address: invalid format"},
        {"download link saving under another name", [&] { return cloud().request("GET", renamed); }, 400, "message",
         "Invalid signature"},
        // Texts are refused by their declared limits before any work (here: before the session is looked at).
        {"scan event with a reference of 900 KB", [&] { return scan("reference", std::string(900 * 1024, 'r')); }, 400,
         "message", "The reference may be at most 100 characters long."},
        {"scan event id with a NUL", [&] { return scan("event_id", std::string("8c7d1f7e\0-4f4c", 14)); }, 400,
         "message", "The event id may not contain control characters (such as NUL, tab or a line break)."},
        {"scan event id of 65 characters", [&] { return scan("event_id", std::string(65, 'e')); }, 400, "message",
         "The event id may be at most 64 characters long."},
        {"any other text of a scan event, 2,000 characters", [&] { return scan("note", std::string(2000, 'n')); }, 400,
         "message", "The events may be at most 1000 characters long."},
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
