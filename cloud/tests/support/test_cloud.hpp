// Test support: the real quenor-cloud binary on a temporary data folder and a free port, with
// helpers to create buyers and accounts (in-process, on the same database file), sign in and
// call database functions over HTTP. Reuse it for every area's contract tests:
//
//   TestCloud cloud;                                    // starts the server
//   World w = make_world(cloud);                         // two buyers, one account per role
//   Reply r = cloud.rpc(w.token(Role::ShipmentFacility), "quenor_x", {{"p_y", 1}});
//   EXPECT_EQ(r.status, 200) << r.text;
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.hpp"
#include "domain/identity/identity.hpp"
#include "store/db.hpp"

namespace quenor::testing {

using nlohmann::json;
using Headers = std::vector<std::pair<std::string, std::string>>;

struct Reply {
    int status = 0;
    std::string text;
    json body;  // parsed text, or null when it is not JSON
    Headers headers;
    std::string header(const std::string& name) const;
};

struct Session {
    std::string access_token;
    std::string refresh_token;
    json answer;
};

inline constexpr const char* kTestPassword = "correct-horse-battery";

// The PostgreSQL server the tests run against (QUENOR_TEST_DATABASE_URL, a URL to its
// maintenance database), or "" when they run on SQLite.
std::string test_database_server();
bool testing_postgres();

// A database of its own for one test: a file in a temporary folder, or a fresh database on the
// test server when the tests run on PostgreSQL. Removed (dropped) at the end.
class ScratchDatabase {
public:
    ScratchDatabase();
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;
    // What store::Database and --database-url take: a file path or a postgresql:// URL.
    const std::string& location() const { return location_; }

private:
    std::string location_;
    std::string name_;  // the database's name on the server
    std::string dir_;   // the folder of the file
};

// Raw HTTP to any local port (a load balancer in front of several instances).
Reply http_request(int port, const std::string& method, const std::string& path, const std::string& body = "",
                   const Headers& headers = {}, const std::string& content_type = "application/json");
// Fails the running test when `r`, a 2xx answer of the declared database or server function
// `name`, is not what the function declares (rpc/answer.hpp). rpc() and function() run it on
// every answer; a test that calls a function some other way can run it too.
void check_declared_answer(const std::string& name, const Reply& r);
// POST /rest/v1/rpc/<name> to any local port, with the usual client headers; checks the answer.
Reply rpc_at(int port, const std::string& api_key, const std::string& access_token, const std::string& name,
             const json& args = json::object());

class TestCloud {
public:
    // Extra environment for the server (QUENOR_CLOUD_* settings). Password hashing is cheap here.
    // QUENOR_CLOUD_LISTEN, when given, is where it listens (default 127.0.0.1:0).
    // On PostgreSQL the server gets a scratch database of its own (QUENOR_CLOUD_DATABASE_URL).
    // `descriptor_limit` (when not 0) is the most descriptors the server process may ever open.
    explicit TestCloud(std::map<std::string, std::string> env = {}, unsigned descriptor_limit = 0);
    ~TestCloud();
    // Another service process on this one's deployment (its data folder, or its database on
    // PostgreSQL): a second instance of one deployment.
    std::unique_ptr<TestCloud> another_instance(std::map<std::string, std::string> env = {}) const;
    // A service on a deployment made elsewhere (a restored one): the data folder `dir`, with its
    // SQLite file or, given `database_url`, a PostgreSQL database. The folder is left in place.
    static std::unique_ptr<TestCloud> on_deployment(const std::string& dir, const std::string& database_url = "");
    TestCloud(const TestCloud&) = delete;
    TestCloud& operator=(const TestCloud&) = delete;

    const std::string& data_dir() const { return dir_; }
    const std::string& api_key() const { return key_; }
    int port() const { return port_; }
    int pid() const { return pid_; }  // the server process, for reading its memory use
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string signing_secret() const;  // for minting expired or forged tokens in tests

    // Raw HTTP. `headers` are sent as given (add "apikey" yourself, or use the helpers below).
    Reply request(const std::string& method, const std::string& path, const std::string& body = "",
                  const Headers& headers = {}, const std::string& content_type = "application/json") const;
    Reply post_json(const std::string& path, const json& body, Headers headers = {}) const;  // with apikey

    // Sign-in endpoints.
    Reply password_grant(const std::string& email, const std::string& password) const;
    Reply refresh_grant(const std::string& refresh_token) const;
    Session sign_in(const std::string& email, const std::string& password = kTestPassword) const;  // asserts 200

    // Ends the server at once, as a crash or SIGKILL would.
    void kill_hard();

    // Waits until the server has logged an event named `event` (its "event" field) since it
    // started listening, at most `limit`; answers whether it came. Each call looks at the events
    // after the last one it found, so a second reload is a second event.
    bool wait_for_event(const std::string& event, std::chrono::seconds limit = std::chrono::seconds(20));

    // POST /rest/v1/rpc/<name> with the usual client headers; a 2xx answer is checked against
    // the function's declared answer (check_declared_answer).
    Reply rpc(const std::string& access_token, const std::string& name, const json& args = json::object()) const;
    // POST /functions/v1/<name>; a 2xx answer is checked against the declared one.
    Reply function(const std::string& access_token, const std::string& name, const std::string& body,
                   const std::string& content_type = "application/json", Headers extra = {}) const;

    // Administration on the same database (what the CLI does). `database_location()` is the file
    // or the URL the server uses.
    const std::string& database_location() const { return location_; }
    store::Database& db() { return *db_; }
    std::string add_buyer(const std::string& code, const std::string& name);
    std::string add_location(const std::string& name, const std::string& type, const std::optional<std::string>& buyer_code,
                             bool make_default = false, const std::optional<std::string>& origin = std::nullopt);
    std::string add_account(const std::string& email, const std::string& role, std::vector<std::string> buyer_codes = {},
                            bool confirmed = true, const std::string& password = kTestPassword);

private:
    TestCloud(std::string dir, bool owns_dir, std::map<std::string, std::string> env, unsigned descriptor_limit = 0);
    Secrets signing_secrets() const;

    std::string dir_;
    bool owns_dir_ = true;
    std::string location_;
    std::string key_;
    int port_ = 0;
    int pid_ = -1;
    int stderr_fd_ = -1;
    std::thread drain_;
    struct Events;
    std::shared_ptr<Events> events_;            // logged after "listening", kept by the drain thread
    std::unique_ptr<ScratchDatabase> scratch_;  // on PostgreSQL: the server's database
    std::unique_ptr<store::Database> db_;
};

// nginx in front of several instances (cloud/deploy/nginx-instances.conf, round robin), on a
// free port of its own, in a temporary folder; stopped at the end.
class Balancer {
public:
    explicit Balancer(const std::vector<int>& instance_ports);
    // The TLS variant (cloud/deploy/nginx-instances-tls.conf): nginx ends HTTPS with this
    // certificate chain and key and speaks plain HTTP to the instances.
    Balancer(const std::vector<int>& instance_ports, const std::string& certificate_file, const std::string& key_file);
    ~Balancer();
    Balancer(const Balancer&) = delete;
    Balancer& operator=(const Balancer&) = delete;
    int port() const { return port_; }

private:
    std::string dir_;
    int port_ = 0;
    int pid_ = -1;
};

// A small company for contract tests: buyers A (code "BA") and B ("BB"), each with a default
// warehouse and a retail store; shared shipping facilities in both origins; a fabric store;
// one signed-in account per role. The group-staff account may choose A only (B is "another
// buyer"); its session has A selected. Role::Unassigned is a company account without a role;
// Role::Fabric is a fabric session opened through the one-click sign-in.
struct World {
    std::string buyer_a, buyer_b;
    std::string warehouse_a, warehouse_b;
    std::map<domain::Role, std::string> email;
    std::map<domain::Role, Session> session;
    const std::string& token(domain::Role r) const { return session.at(r).access_token; }
};
World make_world(TestCloud& cloud);

}  // namespace quenor::testing
