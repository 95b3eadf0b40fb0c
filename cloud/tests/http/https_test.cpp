// HTTPS in the service itself, against the real binary with a certificate authority made here
// (the openssl command): only TLS 1.2 and 1.3 with forward-secret AEAD suites, the API signed in
// and called over TLS, plain HTTP to the HTTPS port answered in plain words, a stalled handshake
// cut at the head's deadline, and SIGHUP serving a renewed certificate to new connections while
// an open keep-alive connection goes on with the one it started with.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>

#include "support/test_cloud.hpp"

namespace quenor::testing {
namespace {

namespace fs = std::filesystem;
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// ---- a certificate authority of the test's own -------------------------------------------------

void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// An authority (ca.pem) in a temporary folder that issues server certificates for 127.0.0.1,
// each named by its common name so a test can tell which one a connection was served.
class TestAuthority {
public:
    TestAuthority() {
        char tmpl[] = "/tmp/quenor-tls-XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        run("cd " + dir_ +
            " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
            " -subj '/CN=Quenor Test Authority' -keyout ca.key -out ca.pem"
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign");
        std::ofstream(dir_ + "/server.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                               "extendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n";
    }
    ~TestAuthority() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const std::string& dir() const { return dir_; }
    std::string ca_file() const { return dir_ + "/ca.pem"; }

    // Issues `name`.pem and `name`.key (common name `name`) and answers the certificate's path.
    std::string issue(const std::string& name) const {
        run("cd " + dir_ + " && openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=" +
            name + "' -keyout " + name + ".key -out " + name + ".csr && openssl x509 -req -in " + name +
            ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext -out " + name + ".pem");
        return dir_ + "/" + name + ".pem";
    }

    // Makes `name` the one the service's settings point at (live.pem, live.key), replacing the
    // files as a renewal does: each written aside, then renamed into place.
    void make_live(const std::string& name) const {
        for (const char* ext : {".pem", ".key"}) {
            fs::copy_file(dir_ + "/" + name + ext, dir_ + "/next" + ext, fs::copy_options::overwrite_existing);
            fs::rename(dir_ + "/next" + ext, dir_ + "/live" + ext);
        }
    }
    std::map<std::string, std::string> settings() const {
        return {{"QUENOR_CLOUD_TLS_CERTIFICATE_FILE", dir_ + "/live.pem"},
                {"QUENOR_CLOUD_TLS_KEY_FILE", dir_ + "/live.key"}};
    }

private:
    std::string dir_;
};

// ---- a TLS client -------------------------------------------------------------------------------

// One keep-alive HTTPS connection to 127.0.0.1, checking the service's certificate against the
// test authority. `limit` narrows what the client offers (versions, suites) before it connects.
class TlsClient {
public:
    TlsClient(int port, const std::string& ca_file, const std::function<void(SSL*)>& limit = {})
        : ctx_(make_context(ca_file)), stream_(io_, ctx_) {
        SSL* s = stream_.native_handle();
        if (limit) limit(s);
        SSL_set_tlsext_host_name(s, "localhost");
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s), "127.0.0.1");  // the certificate must name it
        beast::get_lowest_layer(stream_).connect(
            tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
        stream_.handshake(ssl::stream_base::client, error_);
    }

    bool connected() const { return !error_; }
    std::string error() const { return error_.message(); }
    std::string protocol() { return SSL_get_version(stream_.native_handle()); }
    std::string cipher() { return SSL_get_cipher_name(stream_.native_handle()); }
    // The common name of the certificate the service presented.
    std::string served_name() {
        X509* cert = SSL_get1_peer_certificate(stream_.native_handle());
        if (!cert) return "";
        char name[256] = {};
        X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof name);
        X509_free(cert);
        return name;
    }

    Reply request(const std::string& method, const std::string& target, const std::string& body = "",
                  const Headers& headers = {}) {
        bhttp::request<bhttp::string_body> req{bhttp::string_to_verb(method), target, 11};
        req.set(bhttp::field::host, "127.0.0.1");
        for (const auto& [k, v] : headers) req.set(k, v);
        if (!body.empty()) {
            req.set(bhttp::field::content_type, "application/json");
            req.body() = body;
        }
        req.prepare_payload();
        Reply r;
        beast::error_code ec;
        bhttp::write(stream_, req, ec);
        bhttp::response<bhttp::string_body> res;
        if (!ec) bhttp::read(stream_, buffer_, res, ec);
        if (ec) {
            r.text = "failed: " + ec.message();
            return r;
        }
        r.status = static_cast<int>(res.result_int());
        r.text = res.body();
        r.body = json::parse(r.text, nullptr, false);
        if (r.body.is_discarded()) r.body = nullptr;
        for (const auto& f : res) r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        return r;
    }

private:
    static ssl::context make_context(const std::string& ca_file) {
        ssl::context ctx(ssl::context::tls_client);
        ctx.load_verify_file(ca_file);
        ctx.set_verify_mode(ssl::verify_peer);
        return ctx;
    }

    net::io_context io_;
    ssl::context ctx_;
    beast::ssl_stream<beast::tcp_stream> stream_;
    beast::flat_buffer buffer_;
    beast::error_code error_;
};

// ---- raw sockets --------------------------------------------------------------------------------

int connect_raw(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect failed");
    return fd;
}

// Reads until the service closes the connection (or `limit` passes); answers what came and
// whether it closed.
std::pair<std::string, bool> read_until_closed(int fd, std::chrono::seconds limit) {
    std::string got;
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return {got, false};
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return {got, true};
        got.append(buf, static_cast<std::size_t>(n));
    }
}

// ---- the tests ----------------------------------------------------------------------------------

class Https : public ::testing::Test {
protected:
    static TestAuthority& authority() {
        static TestAuthority* a = [] {
            auto* made = new TestAuthority;
            made->issue("first");
            made->issue("second");
            made->make_live("first");
            return made;
        }();
        return *a;
    }

    void SetUp() override {
        authority().make_live("first");
        cloud = std::make_unique<TestCloud>(authority().settings());
    }

    TlsClient client(const std::function<void(SSL*)>& limit = {}) const {
        return TlsClient(cloud->port(), authority().ca_file(), limit);
    }

    std::unique_ptr<TestCloud> cloud;
};

TEST_F(Https, SignsInAndCallsFunctionsOverTls) {
    cloud->add_account("owner@tls.example", "owner");
    TlsClient c = client();
    ASSERT_TRUE(c.connected()) << c.error();
    EXPECT_EQ(c.protocol(), "TLSv1.3");
    EXPECT_EQ(c.served_name(), "first");

    const Headers key = {{"apikey", cloud->api_key()}};
    Reply signed_in = c.request("POST", "/auth/v1/token?grant_type=password",
                                json{{"email", "owner@tls.example"}, {"password", kTestPassword}}.dump(), key);
    ASSERT_EQ(signed_in.status, 200) << signed_in.text;
    // The token names the service by its HTTPS address.
    EXPECT_EQ(signed_in.body["user"]["email"], "owner@tls.example");
    Headers bearer = key;
    bearer.emplace_back("Authorization", "Bearer " + signed_in.body.value("access_token", ""));
    Reply context = c.request("POST", "/rest/v1/rpc/quenor_inventory_portal_context_v426", "{}", bearer);
    EXPECT_EQ(context.status, 200) << context.text;
    // The same connection carries the next request (keep-alive over TLS).
    EXPECT_EQ(c.request("GET", "/health").status, 200);
    // A head that breaks the transport's limits is refused over TLS as over plain HTTP.
    EXPECT_EQ(c.request("GET", "/health", "", {{"X-Long", std::string(9000, 'x')}}).status, 431);
}

TEST_F(Https, OffersOnlyTls12And13WithForwardSecretAeadSuites) {
    struct Case {
        const char* what;
        std::function<void(SSL*)> limit;
        bool served;
    };
    const std::vector<Case> cases = {
        {"TLS 1.2 with an ECDHE AEAD suite",
         [](SSL* c) {
             SSL_set_max_proto_version(c, TLS1_2_VERSION);
             SSL_set_cipher_list(c, "ECDHE-ECDSA-AES128-GCM-SHA256");
         },
         true},
        {"TLS 1.3 only", [](SSL* c) { SSL_set_min_proto_version(c, TLS1_3_VERSION); }, true},
        {"TLS 1.1 at most",
         [](SSL* c) {
             SSL_set_security_level(c, 0);
             SSL_set_min_proto_version(c, TLS1_VERSION);
             SSL_set_max_proto_version(c, TLS1_1_VERSION);
         },
         false},
        {"TLS 1.2 with a CBC suite only",
         [](SSL* c) {
             SSL_set_max_proto_version(c, TLS1_2_VERSION);
             SSL_set_cipher_list(c, "ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES128-SHA");
         },
         false},
    };
    for (const auto& k : cases) {
        TlsClient c = client(k.limit);
        EXPECT_EQ(c.connected(), k.served) << k.what << ": " << c.error();
        if (c.connected()) {
            EXPECT_EQ(c.request("GET", "/health").status, 200) << k.what;
        }
    }
}

TEST_F(Https, PlainHttpToTheHttpsPortIsToldSoAndClosed) {
    const int fd = connect_raw(cloud->port());
    const std::string head = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    const auto [answer, closed] = read_until_closed(fd, std::chrono::seconds(30));
    ::close(fd);
    EXPECT_TRUE(closed);
    EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer;
    EXPECT_NE(answer.find("This address speaks HTTPS only. Use https:// in its address."), std::string::npos) << answer;
    // The service goes on serving TLS callers.
    TlsClient c = client();
    ASSERT_TRUE(c.connected()) << c.error();
    EXPECT_EQ(c.request("GET", "/health").status, 200);
}

TEST_F(Https, AStalledHandshakeIsCutLikeASlowHead) {
    // One caller sends nothing; another the first bytes of a hello and then nothing more.
    const int silent = connect_raw(cloud->port());
    const int halfway = connect_raw(cloud->port());
    const std::string record_start("\x16\x03\x01\x02\x00\x01", 6);
    ASSERT_EQ(::write(halfway, record_start.data(), record_start.size()), 6);
    const auto began = Clock::now();
    // Meanwhile others are served.
    TlsClient c = client();
    ASSERT_TRUE(c.connected()) << c.error();
    EXPECT_EQ(c.request("GET", "/health").status, 200);
    // The head's deadline is 10 s; the bound here only keeps a broken service from hanging the test.
    for (int fd : {silent, halfway}) {
        const auto [got, closed] = read_until_closed(fd, std::chrono::seconds(40));
        ::close(fd);
        EXPECT_TRUE(closed);
        EXPECT_TRUE(got.empty() || got[0] == '\x15') << "only a TLS alert, if anything";
    }
    EXPECT_GE(Clock::now() - began, std::chrono::seconds(9));
    EXPECT_EQ(c.request("GET", "/health").status, 200) << "a served connection is not cut with them";
}

TEST_F(Https, SighupServesARenewedCertificateToNewConnectionsOnly) {
    TlsClient before = client();
    ASSERT_TRUE(before.connected()) << before.error();
    ASSERT_EQ(before.request("GET", "/health").status, 200);
    ASSERT_EQ(before.served_name(), "first");

    authority().make_live("second");
    ASSERT_EQ(::kill(cloud->pid(), SIGHUP), 0);
    ASSERT_TRUE(cloud->wait_for_event("certificate_reloaded"));

    TlsClient after = client();
    ASSERT_TRUE(after.connected()) << after.error();
    EXPECT_EQ(after.served_name(), "second");
    EXPECT_EQ(after.request("GET", "/health").status, 200);
    // The connection opened before goes on, on its own certificate.
    EXPECT_EQ(before.request("GET", "/health").status, 200);
    EXPECT_EQ(before.served_name(), "first");

    // A renewal that cannot be used (a key that is not the certificate's) leaves the current one.
    fs::copy_file(authority().dir() + "/first.key", authority().dir() + "/live.key",
                  fs::copy_options::overwrite_existing);
    ASSERT_EQ(::kill(cloud->pid(), SIGHUP), 0);
    ASSERT_TRUE(cloud->wait_for_event("certificate_reload_failed"));
    TlsClient still = client();
    ASSERT_TRUE(still.connected()) << still.error();
    EXPECT_EQ(still.served_name(), "second");
    EXPECT_EQ(before.request("GET", "/health").status, 200);
}

// nginx ending TLS for several instances (cloud/deploy/nginx-instances-tls.conf): the same
// protocol rules, sign-in through it, and /metrics not opened to the internet by it.
TEST(HttpsBehindNginx, TheTlsVariantServesSeveralInstances) {
    TestAuthority authority;
    const std::string certificate = authority.issue("balancer");
    TestCloud first;
    auto second = first.another_instance();
    Balancer nginx({first.port(), second->port()}, certificate, authority.dir() + "/balancer.key");
    first.add_account("owner@nginx.example", "owner");

    TlsClient c(nginx.port(), authority.ca_file());
    ASSERT_TRUE(c.connected()) << c.error();
    EXPECT_EQ(c.served_name(), "balancer");
    const Headers key = {{"apikey", first.api_key()}};
    Reply signed_in = c.request("POST", "/auth/v1/token?grant_type=password",
                                json{{"email", "owner@nginx.example"}, {"password", kTestPassword}}.dump(), key);
    ASSERT_EQ(signed_in.status, 200) << signed_in.text;
    Headers bearer = key;
    bearer.emplace_back("Authorization", "Bearer " + signed_in.body.value("access_token", ""));
    // Round robin: each instance answers one of these with the same session.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c.request("POST", "/rest/v1/rpc/quenor_inventory_portal_context_v426", "{}", bearer).status, 200)
            << i;
    EXPECT_EQ(c.request("GET", "/metrics").status, 401) << "a relayed caller needs the metrics token";

    TlsClient old(nginx.port(), authority.ca_file(), [](SSL* s) {
        SSL_set_security_level(s, 0);
        SSL_set_min_proto_version(s, TLS1_VERSION);
        SSL_set_max_proto_version(s, TLS1_1_VERSION);
    });
    EXPECT_FALSE(old.connected()) << "TLS 1.1 is refused at nginx too";
}

TEST(HttpsSettings, AServiceWithoutUsableCertificateFilesDoesNotStart) {
    TestAuthority authority;
    authority.issue("only");
    const std::string missing = authority.dir() + "/missing.pem";
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
    };
    const std::vector<Case> cases = {
        {"a certificate without its key", {{"QUENOR_CLOUD_TLS_CERTIFICATE_FILE", authority.dir() + "/only.pem"}}},
        {"a missing certificate file",
         {{"QUENOR_CLOUD_TLS_CERTIFICATE_FILE", missing},
          {"QUENOR_CLOUD_TLS_KEY_FILE", authority.dir() + "/only.key"}}},
        {"a key that is not the certificate's",
         {{"QUENOR_CLOUD_TLS_CERTIFICATE_FILE", authority.dir() + "/only.pem"},
          {"QUENOR_CLOUD_TLS_KEY_FILE", authority.dir() + "/ca.key"}}},
    };
    for (const auto& k : cases) EXPECT_THROW(TestCloud cloud(k.env), std::runtime_error) << k.what;
}

}  // namespace
}  // namespace quenor::testing
