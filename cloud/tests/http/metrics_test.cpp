// GET /metrics against the real binary: who may read it (this machine; a caller from elsewhere,
// or one relayed by a proxy, only with the metrics token), that the page is the Prometheus text
// format, and that its counters move with the calls made: requests by function and status with
// their latency, sign-in refusals by code, stock movements by operation.
#include <httplib.h>
#include <ifaddrs.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <regex>
#include <sstream>

#include "domain/catalogue/colour_slots.hpp"
#include "domain/catalogue/ean13.hpp"
#include "domain/catalogue/origins.hpp"
#include "domain/catalogue/style_registry.hpp"
#include "support/test_cloud.hpp"

namespace quenor::testing {
namespace {

using domain::Role;

constexpr const char* kToken = "metrics-test-token-5d0c1b7e";

// The samples of a page: "name{labels}" to value; a malformed line fails the test.
std::map<std::string, double> samples(const std::string& page) {
    std::map<std::string, double> out;
    std::istringstream in(page);
    const std::regex sample(R"(^([a-z_]+(\{[^}]*\})?) ([0-9.e+-]+|\+Inf)$)");
    const std::regex comment(R"(^# (HELP [a-z_]+ .+|TYPE [a-z_]+ (counter|gauge|histogram))$)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, sample))
            out[m[1]] = std::stod(m[3]);
        else
            EXPECT_TRUE(std::regex_match(line, comment)) << "not the text format: " << line;
    }
    return out;
}

double value(const std::map<std::string, double>& s, const std::string& key) {
    const auto it = s.find(key);
    return it == s.end() ? 0 : it->second;
}

// A local IPv4 address that is not loopback (the machine's own), or "" when it has none.
std::string own_address() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return "";
    std::string found;
    for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK) ||
            !(a->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        found = text;
    }
    freeifaddrs(list);
    return found;
}

Reply get_metrics_at(const std::string& host, int port, const Headers& headers = {}) {
    httplib::Client c(host, port);
    c.set_connection_timeout(5, 0);
    auto res = c.Get("/metrics", httplib::Headers(headers.begin(), headers.end()));
    Reply r;
    if (!res) return r;
    r.status = res->status;
    r.text = res->body;
    r.body = json::parse(r.text, nullptr, false);
    for (const auto& [k, v] : res->headers) r.headers.emplace_back(k, v);
    return r;
}

TEST(Metrics, OpenToThisMachineAndToTheTokenOnly) {
    // Listening on every address, so the test can also come from the machine's own address.
    TestCloud cloud({{"QUENOR_CLOUD_METRICS_TOKEN", kToken}, {"QUENOR_CLOUD_LISTEN", "0.0.0.0:0"}});
    const Headers token = {{"Authorization", std::string("Bearer ") + kToken}};
    const Headers wrong = {{"Authorization", "Bearer metrics-test-token-5d0c1b7f"}};
    const Headers relayed = {{"X-Forwarded-For", "203.0.113.7"}};
    auto with = [](Headers a, const Headers& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };

    Reply local = get_metrics_at("127.0.0.1", cloud.port());
    EXPECT_EQ(local.status, 200) << local.text;
    EXPECT_EQ(local.header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_NE(local.text.find("# TYPE quenor_http_requests_total counter"), std::string::npos);

    struct Case {
        const char* what;
        Headers headers;
        int status;
    };
    const std::vector<Case> from_a_proxy = {
        {"relayed, no token", relayed, 401},
        {"relayed, wrong token", with(relayed, wrong), 401},
        {"relayed, the token", with(relayed, token), 200},
        {"relayed as Forwarded", {{"Forwarded", "for=203.0.113.7"}}, 401},
    };
    for (const auto& k : from_a_proxy) {
        Reply r = get_metrics_at("127.0.0.1", cloud.port(), k.headers);
        EXPECT_EQ(r.status, k.status) << k.what << ": " << r.text;
        if (k.status == 401) {
            EXPECT_EQ(r.body.value("code", ""), "QN905") << k.what;
            EXPECT_EQ(r.text.find("quenor_"), std::string::npos) << k.what << ": nothing of the page";
        }
    }

    const std::string own = own_address();
    if (own.empty()) GTEST_SKIP() << "this machine has no address but loopback";
    const std::vector<Case> from_elsewhere = {
        {"no token", {}, 401},
        {"wrong token", wrong, 401},
        {"the token", token, 200},
        {"the token in lower case", {{"authorization", std::string("bearer ") + kToken}}, 200},
    };
    for (const auto& k : from_elsewhere) {
        Reply r = get_metrics_at(own, cloud.port(), k.headers);
        EXPECT_EQ(r.status, k.status) << "from " << own << ", " << k.what << ": " << r.text;
    }
}

TEST(Metrics, WithoutATokenSettingOnlyThisMachineReadsThem) {
    TestCloud cloud(std::map<std::string, std::string>{{"QUENOR_CLOUD_LISTEN", "0.0.0.0:0"}});
    EXPECT_EQ(get_metrics_at("127.0.0.1", cloud.port()).status, 200);
    // An empty bearer is not a token that matches an empty setting.
    EXPECT_EQ(
        get_metrics_at("127.0.0.1", cloud.port(), {{"X-Forwarded-For", "203.0.113.7"}, {"Authorization", "Bearer "}})
            .status,
        401);
    const std::string own = own_address();
    if (own.empty()) GTEST_SKIP() << "this machine has no address but loopback";
    EXPECT_EQ(get_metrics_at(own, cloud.port(), {{"Authorization", "Bearer "}}).status, 401);
}

// A style with sizes for buyer `client_id`; answers its barcodes.
std::vector<std::string> seed_style(TestCloud& cloud, const std::string& client_id, const std::vector<int>& sizes) {
    store::Tx tx(cloud.db().connection(), store::TxMode::Write);
    domain::StyleInput input;
    input.origin_country = "Sri Lanka";
    input.style_code = "M26001";
    input.year = 2026;
    domain::upsert_style(tx, client_id, input, "import");
    domain::save_colour(tx, domain::Actor{client_id, "", {}}, domain::require_origin("Sri Lanka"), "M26001", "Black", 1);
    auto barcodes = domain::ensure_style_skus(tx, client_id, "Sri Lanka", "M26001", sizes);
    tx.commit();
    return barcodes;
}

TEST(Metrics, CountersMoveWithTheCallsMade) {
    TestCloud cloud;
    World w = make_world(cloud);
    const auto barcodes = seed_style(cloud, w.buyer_a, {2, 3});
    auto page = [&] {
        Reply r = get_metrics_at("127.0.0.1", cloud.port());
        EXPECT_EQ(r.status, 200);
        return samples(r.text);
    };
    const auto before = page();

    // Sign-ins: two refused for their password, one for a refresh token that does not exist.
    EXPECT_EQ(cloud.password_grant(w.email[Role::Owner], "not-the-password").status, 400);
    EXPECT_EQ(cloud.password_grant(w.email[Role::Buyer], "not-the-password").status, 400);
    EXPECT_EQ(cloud.refresh_grant("no-such-refresh-token").status, 400);
    cloud.sign_in(w.email[Role::Owner]);

    // A shipment of three pieces, dispatched and received into stock by scanning.
    const std::string ship = w.token(Role::ShipmentFacility);
    std::string shipment;
    for (const auto& b : {barcodes[0], barcodes[0], barcodes[1]}) {
        Reply r =
            cloud.rpc(ship, "quenor_shipment_draft_add_v314",
                      {{"p_shipment_id", nullptr}, {"p_origin_country", "Sri Lanka"}, {"p_barcode", b}, {"p_qty", 1}});
        ASSERT_EQ(r.status, 200) << r.text;
        shipment = r.body.value("shipment_id", "");
    }
    Reply dispatched = cloud.rpc(ship, "quenor_shipment_dispatch_v314", {{"p_shipment_id", shipment}});
    ASSERT_EQ(dispatched.status, 200) << dispatched.text;
    const std::string inv = w.token(Role::InventoryManager);
    Reply session = cloud.rpc(inv, "quenor_scanner_start_session", {{"p_device_id", "metrics-test"}});
    ASSERT_EQ(session.status, 200) << session.text;
    json events = json::array();
    for (int i = 0; i < 3; ++i)
        events.push_back({{"event_id", "e8000000-0000-4000-8000-00000000000" + std::to_string(i)},
                          {"barcode", barcodes[i == 2 ? 1 : 0]},
                          {"delta", 1},
                          {"physical_scans", 1},
                          {"operation", "receive_shipment"},
                          {"reference", dispatched.body.value("reference", "")},
                          {"location_id", nullptr}});
    Reply scanned = cloud.rpc(inv, "quenor_scanner_scan_batch",
                              {{"p_session_id", session.body.value("session_id", "")},
                               {"p_device_id", "metrics-test"},
                               {"p_events", events}});
    ASSERT_EQ(scanned.status, 200) << scanned.text;
    // The same batch again records nothing more.
    ASSERT_EQ(cloud
                  .rpc(inv, "quenor_scanner_scan_batch",
                       {{"p_session_id", session.body.value("session_id", "")},
                        {"p_device_id", "metrics-test"},
                        {"p_events", events}})
                  .status,
              200);
    // Refused calls: a function that does not exist, and one with a forged token.
    EXPECT_EQ(cloud.rpc(inv, "quenor_no_such_function").status, 404);
    EXPECT_EQ(cloud.rpc("forged.token.here", "quenor_scanner_start_session", {{"p_device_id", "x"}}).status, 401);

    const auto after = page();
    auto moved = [&](const std::string& key) { return value(after, key) - value(before, key); };
    EXPECT_EQ(moved(R"(quenor_sign_in_refusals_total{code="invalid_credentials"})"), 2);
    EXPECT_EQ(moved(R"(quenor_sign_in_refusals_total{code="refresh_token_not_found"})"), 1);
    EXPECT_EQ(moved(R"(quenor_http_requests_total{function="token:password",status="2xx"})"), 1);
    EXPECT_EQ(moved(R"(quenor_http_requests_total{function="token:password",status="4xx"})"), 2);
    EXPECT_EQ(moved(R"(quenor_http_requests_total{function="quenor_shipment_draft_add_v314",status="2xx"})"), 3);
    EXPECT_EQ(moved(R"(quenor_http_requests_total{function="quenor_scanner_scan_batch",status="2xx"})"), 2);
    EXPECT_EQ(moved(R"(quenor_http_requests_total{function="quenor_scanner_start_session",status="2xx"})"), 1);
    EXPECT_EQ(moved(R"(quenor_http_requests_total{function="quenor_scanner_start_session",status="4xx"})"), 1);
    // A name the registry does not know is counted, but never becomes a label of its own.
    EXPECT_EQ(moved(R"(quenor_http_requests_total{function="other",status="4xx"})"), 1);
    for (const auto& [key, v] : after) EXPECT_EQ(key.find("quenor_no_such_function"), std::string::npos) << key;
    EXPECT_EQ(moved(R"(quenor_stock_movements_total{operation="receive_shipment"})"), 3);

    // The latency histogram of the draft adds: every call in the count and in the +Inf bucket,
    // the buckets cumulative, and a sum that is some time.
    const std::string fn = R"(function="quenor_shipment_draft_add_v314")";
    EXPECT_EQ(moved("quenor_http_request_duration_seconds_count{" + fn + "}"), 3);
    EXPECT_EQ(moved("quenor_http_request_duration_seconds_bucket{" + fn + R"(,le="+Inf"})"), 3);
    EXPECT_GT(moved("quenor_http_request_duration_seconds_sum{" + fn + "}"), 0);
    double previous = 0;
    for (const char* le :
         {"0.001", "0.0025", "0.005", "0.01", "0.025", "0.05", "0.1", "0.25", "0.5", "1", "2.5", "5", "10", "+Inf"}) {
        const double v = value(after, "quenor_http_request_duration_seconds_bucket{" + fn + ",le=\"" + le + "\"}");
        EXPECT_GE(v, previous) << le;
        previous = v;
    }

    // The transport's gauges and the database's counters are on the page.
    EXPECT_GE(value(after, "quenor_http_connections_open"), 1);
    EXPECT_GT(value(after, "quenor_http_body_bytes_budget"), 0);
    for (const char* name :
         {"quenor_http_body_bytes_in_flight", "quenor_db_pool_waits_total", "quenor_db_pool_wait_seconds_total",
          "quenor_db_transaction_retries_total", "quenor_http_connections_refused_total"})
        EXPECT_TRUE(after.count(name)) << name;
}

}  // namespace
}  // namespace quenor::testing
