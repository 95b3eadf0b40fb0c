/*
 * Starts real server processes for integration tests and talks to them over HTTP. ScratchDatabase
 * gives each user a private database: a freshly created PostgreSQL database when
 * QUENOR_TEST_DATABASE_URL is set, otherwise a temporary folder for a SQLite file. TestCloud forks
 * the server binary with test settings and reads its JSON log from a stderr pipe until a
 * "listening" line gives the port. A background thread then keeps draining the log and records
 * event names for wait_for_event, while TestCloud's own Database on the same location seeds data
 * directly and reads signing secrets. Balancer puts nginx in front of several instances' ports,
 * and the request helpers check every successful call of a declared function against its declared
 * answer.
 */
#include "support/test_cloud.hpp"

#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include "auth/password.hpp"
#include "core/crypto.hpp"
#include "core/settings.hpp"
#include "domain/identity/accounts.hpp"
#include "rpc/answer.hpp"
#include "rpc/registry.hpp"
#include "rpc/server_functions.hpp"
#include "store/secrets.hpp"

#ifndef QUENOR_CLOUD_BINARY
#error "QUENOR_CLOUD_BINARY must name the quenor-cloud executable"
#endif

namespace quenor::testing {

namespace fs = std::filesystem;

std::string Reply::header(const std::string& name) const {
    // Header names compare case-insensitively, as HTTP requires. The first match wins, and an
    // absent header reads as an empty string.
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return {};
}

std::string test_database_server() {
    const char* url = std::getenv("QUENOR_TEST_DATABASE_URL");
    // An unset variable and an empty one both mean SQLite.
    return url && *url ? url : "";
}

bool testing_postgres() { return !test_database_server().empty(); }

namespace {

// `server_url` with its database name replaced by `name`.
std::string url_with_database(const std::string& server_url, const std::string& name) {
    const std::size_t host = server_url.find("://") + 3;
    const std::size_t slash = server_url.find('/', host);
    const std::size_t query = server_url.find('?', host);
    const std::size_t end = query == std::string::npos ? server_url.size() : query;
    const std::string head = server_url.substr(0, slash == std::string::npos || slash > end ? end : slash);
    return head + "/" + name + server_url.substr(end);
}

// Statements that cannot run inside a transaction (CREATE / DROP DATABASE), on the server's
// maintenance database.
void on_test_server(const std::string& sql) {
    // This connects with the server URL as given and runs the statement as a script, outside any
    // transaction.
    auto c = store::open_connection(test_database_server());
    c->exec_script(sql);
}

}  // namespace

ScratchDatabase::ScratchDatabase() {
    crypto::init();
    if (testing_postgres()) {
        // The random 16-hex-digit suffix keeps concurrent test processes on one server apart. The
        // name is spliced unquoted into SQL, so it holds only the prefix and hex digits.
        name_ = "quenor_test_" + crypto::hex(crypto::random_bytes(8));
        on_test_server("CREATE DATABASE " + name_);
        location_ = url_with_database(test_database_server(), name_);
        return;
    }
    char tmpl[] = "/tmp/quenor-scratch-XXXXXX";
    // mkdtemp fills in the Xs and creates the directory. The database file itself appears only
    // when something opens location_.
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    location_ = dir_ + "/quenor-cloud.db";
}

ScratchDatabase::~ScratchDatabase() {
    try {
        // Destructors must not throw, so a failed drop is only printed. WITH (FORCE) lets
        // PostgreSQL drop the database even while connections to it remain.
        if (!name_.empty()) on_test_server("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "could not drop the scratch database %s: %s\n", name_.c_str(), e.what());
    }
    std::error_code ec;
    // The error_code overload makes removal failures silent instead of throwing.
    if (!dir_.empty()) fs::remove_all(dir_, ec);
}

namespace {
std::string make_data_dir() {
    char tmpl[] = "/tmp/quenor-cloud-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}
}  // namespace

// The drain thread and wait_for_event share this state through a shared_ptr. m guards names and
// looked, and arrived is notified for each new name.
struct TestCloud::Events {
    std::mutex m;
    std::condition_variable arrived;
    std::vector<std::string> names;
    std::size_t looked = 0;  // names before this were found by an earlier wait
};

TestCloud::TestCloud(std::map<std::string, std::string> env, unsigned descriptor_limit)
    : TestCloud(make_data_dir(), true, std::move(env), descriptor_limit) {}

std::unique_ptr<TestCloud> TestCloud::another_instance(std::map<std::string, std::string> env) const {
    // On PostgreSQL the deployment is its database; on SQLite it is the data folder.
    if (db_->engine() == store::Engine::Postgres) env.emplace("QUENOR_CLOUD_DATABASE_URL", location_);
    // The copy shares dir_ without owning it, so only the first instance removes the folder.
    return std::unique_ptr<TestCloud>(new TestCloud(dir_, false, std::move(env)));
}

std::unique_ptr<TestCloud> TestCloud::on_deployment(const std::string& dir, const std::string& database_url) {
    // An empty URL says SQLite, even when the tests run on PostgreSQL.
    return std::unique_ptr<TestCloud>(new TestCloud(dir, false, {{"QUENOR_CLOUD_DATABASE_URL", database_url}}));
}

// The database is chosen in this order. On PostgreSQL without a given URL, the instance makes its
// own scratch database. A non-empty given URL is used as is. Otherwise a SQLite file in dir_ is
// used. env.emplace never overwrites, so values the caller set win over the defaults below.
TestCloud::TestCloud(std::string dir, bool owns_dir, std::map<std::string, std::string> env, unsigned descriptor_limit)
    : dir_(std::move(dir)), owns_dir_(owns_dir) {
    crypto::init();
    location_ = dir_ + "/quenor-cloud.db";
    if (testing_postgres() && !env.count("QUENOR_CLOUD_DATABASE_URL")) {
        scratch_ = std::make_unique<ScratchDatabase>();
        location_ = scratch_->location();
        env.emplace("QUENOR_CLOUD_DATABASE_URL", location_);
    } else if (env.count("QUENOR_CLOUD_DATABASE_URL") && !env.at("QUENOR_CLOUD_DATABASE_URL").empty()) {
        location_ = env.at("QUENOR_CLOUD_DATABASE_URL");  // shared with another instance
    }
    // These defaults give the cheapest password hashing and sign-in limits high enough that tests
    // do not trip them.
    env.emplace("QUENOR_CLOUD_PASSWORD_HASHING", "min");
    env.emplace("QUENOR_CLOUD_THREADS", "16");
    env.emplace("QUENOR_CLOUD_SIGNIN_PER_IP", "100000");
    env.emplace("QUENOR_CLOUD_SIGNIN_IP_BURST", "100000");
    env.emplace("QUENOR_CLOUD_SIGNIN_PER_EMAIL", "100000");
    env.emplace("QUENOR_CLOUD_SIGNIN_EMAIL_BURST", "100000");

    int pipe_fds[2];
    // The pipe carries the child's stderr, which is where the server writes its JSON log.
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
        // In the child, the write end becomes stderr and both original ends are closed. _exit(127)
        // runs only if exec fails and skips the parent's exit handlers.
        dup2(pipe_fds[1], 2);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        if (descriptor_limit) {
            const rlimit limit{descriptor_limit, descriptor_limit};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        // QUENOR_TEST_CLOUD_BINARY runs the tests against another build (to see a test fail on the old code).
        const char* other = std::getenv("QUENOR_TEST_CLOUD_BINARY");
        const char* binary = other && *other ? other : QUENOR_CLOUD_BINARY;
        const char* listen = env.count("QUENOR_CLOUD_LISTEN") ? env.at("QUENOR_CLOUD_LISTEN").c_str() : "127.0.0.1:0";
        execl(binary, binary, "serve", "--data", dir_.c_str(), "--listen", listen, static_cast<char*>(nullptr));
        _exit(127);
    }
    // Closing the parent's write end makes read return 0 once the child exits, which is how an
    // early exit is detected.
    close(pipe_fds[1]);
    stderr_fd_ = pipe_fds[0];

    // Read log lines until the server says where it listens.
    std::string buffer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The deadline is checked only between reads, so a blocked read waits until the child writes
    // or exits.
    while (port_ == 0) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("quenor-cloud did not start: " + buffer);
        char chunk[4096];
        const ssize_t n = read(stderr_fd_, chunk, sizeof chunk);
        if (n <= 0) throw std::runtime_error("quenor-cloud exited during start: " + buffer);
        buffer.append(chunk, static_cast<std::size_t>(n));
        for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos; buffer.erase(0, nl + 1)) {
            const json line = json::parse(buffer.substr(0, nl), nullptr, false);
            if (line.is_object() && line.value("event", "") == "listening") {
                const std::string addr = line.value("address", "");
                port_ = std::stoi(addr.substr(addr.rfind(':') + 1));
            }
        }
    }
    // Keep the pipe drained so the server never blocks on its log; the events' names are kept
    // for wait_for_event().
    const int fd = stderr_fd_;
    const bool echo = std::getenv("QUENOR_TEST_SERVER_LOG") != nullptr;
    events_ = std::make_shared<Events>();
    // Leftover text after the listening line moves into the thread, and take_lines runs once first
    // so events logged during start are not lost.
    drain_ = std::thread([fd, echo, events = events_, rest = std::move(buffer)]() mutable {
        char chunk[4096];
        auto take_lines = [&] {
            for (std::size_t nl; (nl = rest.find('\n')) != std::string::npos; rest.erase(0, nl + 1)) {
                const json line = json::parse(rest.substr(0, nl), nullptr, false);
                // Only lines whose "event" is a string are recorded.
                if (!line.is_object() || !line.contains("event") || !line["event"].is_string()) continue;
                std::lock_guard lock(events->m);
                events->names.push_back(line["event"].get<std::string>());
                events->arrived.notify_all();
            }
        };
        take_lines();
        // The loop ends at EOF, once the server has exited, or on a read error.
        for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) {
            // The bytes are echoed to the test's own stderr only when QUENOR_TEST_SERVER_LOG is
            // set; (void)! silences the unused-result warning.
            if (echo) (void)!write(2, chunk, static_cast<std::size_t>(n));
            rest.append(chunk, static_cast<std::size_t>(n));
            take_lines();
        }
    });
    db_ = std::make_unique<store::Database>(location_);
    // Secrets are read only after the server has reported listening.
    key_ = signing_secrets().publishable_key;
}

Secrets TestCloud::signing_secrets() const {
    // SQLite keeps secrets in the data folder and PostgreSQL keeps them in the shared database.
    // Both results are dereferenced, so the secrets must already exist.
    if (db_->engine() == store::Engine::Sqlite) return *read_secrets(dir_);
    return *store::with_transaction(*db_, store::TxMode::Read, [](store::Tx& tx) { return read_shared_secrets(tx); });
}

TestCloud::~TestCloud() {
    if (pid_ > 0) {
        // The process gets SIGTERM first, then up to 100 polls of 20 ms each (2 s). If it is still
        // running, SIGKILL follows and the destructor waits for it.
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(20000);
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    // The join comes after the child is gone because only then does the drain thread's read reach
    // EOF. The descriptor is closed only after the thread stops using it, and the connection is
    // closed before the scratch database is dropped.
    if (drain_.joinable()) drain_.join();
    if (stderr_fd_ >= 0) close(stderr_fd_);
    db_.reset();
    scratch_.reset();
    std::error_code ec;
    if (owns_dir_) fs::remove_all(dir_, ec);
}

bool TestCloud::wait_for_event(const std::string& event, std::chrono::seconds limit) {
    std::unique_lock lock(events_->m);
    // The scan starts at looked and advances past every name it examines, matching or not. A
    // matched name is consumed, so waiting twice for the same event needs two occurrences, and
    // names passed while waiting for another event are never seen again. The result is false on
    // timeout.
    return events_->arrived.wait_for(lock, limit, [&] {
        for (; events_->looked < events_->names.size(); ++events_->looked)
            if (events_->names[events_->looked] == event) {
                ++events_->looked;
                return true;
            }
        return false;
    });
}

void TestCloud::kill_hard() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    // Setting pid_ to -1 makes the destructor skip signalling; the drain thread ends at EOF on its
    // own.
    pid_ = -1;
}

namespace {

// A port nothing listens on now (the kernel's pick); nginx binds it right after.
int free_port() {
    // Binding to port 0 on loopback makes the kernel assign a port, which is read back before the
    // socket closes. If socket() fails, bind fails too and this throws.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    close(fd);
    if (!ok) throw std::runtime_error("no free port");
    return ntohs(addr.sin_port);
}

std::string read_file(const std::string& path) {
    // The whole file is read in binary mode into one string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void replace_all(std::string& s, const std::string& what, const std::string& with) {
    // Searching resumes after the inserted text, so a replacement that contains the searched text
    // cannot loop. For example, "a" replaced by "aa" in "a" gives "aa".
    for (std::size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += with.size()) s.replace(at, what.size(), with);
}

}  // namespace

namespace {

/// Waits until `path` exists (its directory watched by `watch`) or process `pid` ends, at most
/// `limit`. Answers whether the file came.
bool wait_for_file_or_exit(int watch, const std::string& path, pid_t pid, std::chrono::seconds limit) {
    // A pidfd becomes readable when the process exits. If the pidfd cannot be opened (negative),
    // only the inotify descriptor is polled.
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool found = false;
    while (!(found = fs::exists(path))) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fds[2] = {{watch, POLLIN, 0}, {process, POLLIN, 0}};
        // A poll timeout or error ends the wait; any inotify event just triggers another existence
        // check.
        if (::poll(fds, process >= 0 ? 2 : 1, static_cast<int>(left.count())) <= 0) break;
        if (fds[1].revents & POLLIN) break;  // the process ended
        char events[4096];
        [[maybe_unused]] const auto n = ::read(watch, events, sizeof events);  // drained; the loop re-checks the file
    }
    if (process >= 0) ::close(process);
    // The final check catches a file that arrived as the process ended or as time ran out.
    return found || fs::exists(path);
}

}  // namespace

Balancer::Balancer(const std::vector<int>& instance_ports) : Balancer(instance_ports, "", "") {}

Balancer::Balancer(const std::vector<int>& instance_ports, const std::string& certificate_file,
                   const std::string& key_file) {
    // A non-empty certificate path selects the TLS template.
    const bool tls = !certificate_file.empty();
    char tmpl[] = "/tmp/quenor-nginx-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    ::chmod(dir_.c_str(), 0777);  // nginx's workers run unprivileged when started as root
    port_ = free_port();
    std::string site = read_file(std::string(QUENOR_CLOUD_SOURCE_DIR) +
                                 (tls ? "/deploy/nginx-instances-tls.conf" : "/deploy/nginx-instances.conf"));
    std::string servers;
    // Each port becomes an upstream entry; with max_fails=1, nginx takes an instance out of
    // rotation for 5 s after one failure. The trailing newline and indent line up the next entry
    // inside the template.
    for (int p : instance_ports) servers += "server 127.0.0.1:" + std::to_string(p) + " max_fails=1 fail_timeout=5s;\n    ";
    replace_all(site, "@INSTANCES@", servers);
    replace_all(site, "@LISTEN@", "127.0.0.1:" + std::to_string(port_));
    replace_all(site, "@CERTIFICATE@", certificate_file);
    replace_all(site, "@KEY@", key_file);
    std::ofstream(dir_ + "/site.conf") << site;
    // Every path nginx writes lives under dir_, so it needs no system directories. daemon off
    // keeps the forked child as nginx's master process, so pid_ can be signalled and waited on.
    std::ofstream(dir_ + "/nginx.conf")
        << "daemon off;\nworker_processes 1;\npid " << dir_ << "/nginx.pid;\nerror_log " << dir_ << "/error.log;\n"
        << "events { worker_connections 1024; }\nhttp {\n  access_log off;\n"
        << "  client_body_temp_path " << dir_ << "/body;\n  proxy_temp_path " << dir_ << "/proxy;\n"
        << "  fastcgi_temp_path " << dir_ << "/fastcgi;\n  uwsgi_temp_path " << dir_ << "/uwsgi;\n"
        << "  scgi_temp_path " << dir_ << "/scgi;\n  include " << dir_ << "/site.conf;\n}\n";
    // nginx writes its pid file only after it has opened its listening sockets, so the file's
    // arrival is the moment it accepts connections. Watch for it (and for nginx ending) instead
    // of probing the port in a loop.
    const int watch = inotify_init1(IN_CLOEXEC);
    // The watch is set before the fork so the pid file's creation cannot be missed.
    if (watch < 0 || inotify_add_watch(watch, dir_.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0)
        throw std::runtime_error("cannot watch " + dir_);
    pid_ = fork();
    if (pid_ == 0) {
        const std::string conf = dir_ + "/nginx.conf";
        execlp("nginx", "nginx", "-p", dir_.c_str(), "-c", conf.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const bool started = wait_for_file_or_exit(watch, dir_ + "/nginx.pid", pid_, std::chrono::seconds(20));
    ::close(watch);
    if (!started) throw std::runtime_error("nginx did not start: " + read_file(dir_ + "/error.log"));
    if (tls) return;  // the pid file says it listens; its callers speak TLS to it
    // Without TLS, a GET /health must also pass through nginx to an instance.
    httplib::Client probe("127.0.0.1", port_);
    probe.set_connection_timeout(5, 0);
    if (!probe.Get("/health")) throw std::runtime_error("nginx did not start: " + read_file(dir_ + "/error.log"));
}

Balancer::~Balancer() {
    if (pid_ > 0) {
        // SIGQUIT asks nginx for a graceful shutdown, and the destructor waits for it before
        // removing the folder.
        kill(pid_, SIGQUIT);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string TestCloud::signing_secret() const { return signing_secrets().jwt_secret; }

Reply http_request(int port, const std::string& method, const std::string& path, const std::string& body,
                   const Headers& headers_in, const std::string& content_type) {
    httplib::Headers headers(headers_in.begin(), headers_in.end());
    httplib::Client cli("127.0.0.1", port);
    // A read timeout of 30 s applies. A method other than the five listed throws invalid_argument.
    cli.set_read_timeout(30, 0);
    auto send = [&]() -> httplib::Result {
        if (method == "GET") return cli.Get(path, headers);
        if (method == "POST") return cli.Post(path, headers, body, content_type);
        if (method == "OPTIONS") return cli.Options(path, headers);
        if (method == "PUT") return cli.Put(path, headers, body, content_type);
        if (method == "DELETE") return cli.Delete(path, headers, body, content_type);
        throw std::invalid_argument("unsupported method " + method);
    };
    httplib::Result res = send();
    Reply r;
    // A connection failure is reported as status -1 with the error in text rather than thrown.
    if (!res) {
        r.status = -1;
        r.text = "connection failed: " + httplib::to_string(res.error());
        return r;
    }
    r.status = res->status;
    r.text = res->body;
    r.headers.assign(res->headers.begin(), res->headers.end());
    // A body that is not JSON reads as null.
    r.body = json::parse(r.text, nullptr, false);
    if (r.body.is_discarded()) r.body = nullptr;
    return r;
}

Reply TestCloud::request(const std::string& method, const std::string& path, const std::string& body,
                         const Headers& headers, const std::string& content_type) const {
    return http_request(port_, method, path, body, headers, content_type);
}

// ---- every answer against its declaration ----------------------------------------------------
// Each call of a declared function that succeeds is checked against the function's declared
// answer (rpc/answer.hpp), so every test that calls one is also a check of its declaration: an
// undeclared field, a missing one, a wrong type or a null where none is declared fails the test.
namespace {

const rpc::Registry& declared_functions() {
    // Each registry is built once, on first use, through a function-local static.
    static const rpc::Registry functions = [] {
        rpc::Registry r;
        rpc::register_all(r);
        return r;
    }();
    return functions;
}

const rpc::ServerRegistry& declared_server_functions() {
    static const rpc::ServerRegistry functions = [] {
        rpc::ServerRegistry r;
        rpc::register_server_functions(r);
        return r;
    }();
    return functions;
}

void report(const std::string& name, const std::vector<std::string>& problems) {
    if (problems.empty()) return;
    std::string text;
    for (const auto& p : problems) text += "\n  " + p;
    ADD_FAILURE() << name << " answered other than it declares:" << text;
}

}  // namespace

void check_declared_answer(const std::string& name, const Reply& r) {
    // Only 2xx replies are checked, and names found in neither registry are skipped. Declared
    // functions take precedence over server functions.
    if (r.status < 200 || r.status >= 300) return;
    if (const rpc::Function* f = declared_functions().find(name)) {
        return report(name, rpc::answer_problems(f->answer, r.body));  // body: null when not JSON
    }
    const rpc::ServerFunction* f = declared_server_functions().find(name);
    if (!f) return;
    // The reply's Content-Type only has to start with the declared type, so "application/json;
    // charset=utf-8" passes for "application/json". The body shape is skipped when it is declared
    // Any.
    if (r.header("Content-Type").rfind(f->answer.content_type, 0) != 0)
        return report(name, {"Content-Type " + r.header("Content-Type") + ", declared " + f->answer.content_type});
    if (f->answer.shape.kind != rpc::ShapeKind::Any) report(name, rpc::answer_problems(f->answer.shape, r.body));
}

Reply rpc_at(int port, const std::string& api_key, const std::string& access_token, const std::string& name,
             const json& args) {
    // The arguments go as the JSON body of a POST to /rest/v1/rpc/<name>, with the api key and the
    // caller's token as bearer.
    Reply r = http_request(port, "POST", "/rest/v1/rpc/" + name, args.dump(),
                           {{"apikey", api_key}, {"Authorization", "Bearer " + access_token}, {"Accept", "application/json"}});
    check_declared_answer(name, r);
    return r;
}

Reply TestCloud::post_json(const std::string& path, const json& body, Headers headers) const {
    // headers is taken by value, so adding the api key leaves the caller's list unchanged.
    headers.emplace_back("apikey", key_);
    return request("POST", path, body.dump(), headers);
}

Reply TestCloud::password_grant(const std::string& email, const std::string& password) const {
    return post_json("/auth/v1/token?grant_type=password", {{"email", email}, {"password", password}});
}

Reply TestCloud::refresh_grant(const std::string& refresh_token) const {
    return post_json("/auth/v1/token?grant_type=refresh_token", {{"refresh_token", refresh_token}});
}

Session TestCloud::sign_in(const std::string& email, const std::string& password) const {
    Reply r = password_grant(email, password);
    // Any status other than 200 throws. The Session keeps both tokens and the whole reply body.
    if (r.status != 200) throw std::runtime_error("sign-in of " + email + " failed: " + r.text);
    return {r.body["access_token"], r.body["refresh_token"], r.body};
}

Reply TestCloud::rpc(const std::string& access_token, const std::string& name, const json& args) const {
    return rpc_at(port_, key_, access_token, name, args);
}

Reply TestCloud::function(const std::string& access_token, const std::string& name, const std::string& body,
                          const std::string& content_type, Headers extra) const {
    extra.emplace_back("apikey", key_);
    extra.emplace_back("Authorization", "Bearer " + access_token);
    // The request goes as a POST to /functions/v1/<name> with the body and content type given.
    Reply r = request("POST", "/functions/v1/" + name, body, extra, content_type);
    check_declared_answer(name, r);
    return r;
}

std::string TestCloud::add_buyer(const std::string& code, const std::string& name) {
    return store::with_transaction(*db_, store::TxMode::Write, [&](store::Tx& tx) {
        return domain::add_buyer(tx, code, name, std::string(code + "@buyers.example"));
    });
}

std::string TestCloud::add_location(const std::string& name, const std::string& type,
                                    const std::optional<std::string>& buyer_code, bool make_default,
                                    const std::optional<std::string>& origin) {
    return store::with_transaction(*db_, store::TxMode::Write, [&](store::Tx& tx) {
        return domain::add_location(tx, name, type, buyer_code, origin, make_default);
    });
}

std::string TestCloud::add_account(const std::string& email, const std::string& role, std::vector<std::string> buyer_codes,
                                   bool confirmed, const std::string& password) {
    // The password is hashed at the cheapest cost before the transaction opens, which keeps the
    // write short.
    const std::string hash = auth::hash_password(password, "min");
    return store::with_transaction(*db_, store::TxMode::Write, [&](store::Tx& tx) {
        return domain::add_account(tx, {email, role, buyer_codes, "Test " + role, hash, confirmed});
    });
}

World make_world(TestCloud& cloud) {
    using domain::Role;
    // Two buyers each get a default warehouse and a store, and three locations belong to no buyer.
    // Each of seven roles gets an account and a signed-in session.
    World w;
    w.buyer_a = cloud.add_buyer("BA", "Buyer Alpha");
    w.buyer_b = cloud.add_buyer("BB", "Buyer Beta");
    w.warehouse_a = cloud.add_location("Alpha Warehouse", "warehouse", std::string("BA"), true, std::string("Canada"));
    cloud.add_location("Alpha Store", "retail_store", std::string("BA"));
    w.warehouse_b = cloud.add_location("Beta Warehouse", "warehouse", std::string("BB"), true, std::string("Canada"));
    cloud.add_location("Beta Store", "retail_store", std::string("BB"));
    cloud.add_location("Colombo Facility", "shipping_facility", std::nullopt, false, std::string("Sri Lanka"));
    cloud.add_location("Dhaka Facility", "shipping_facility", std::nullopt, false, std::string("Bangladesh"));
    cloud.add_location("Central Fabric Store", "fabric_store", std::nullopt, true, std::string("Canada"));

    const std::vector<std::tuple<Role, std::string, std::vector<std::string>>> accounts = {
        {Role::Buyer, "buyer", {"BA"}},
        {Role::Owner, "owner", {}},
        {Role::ShipmentFacility, "shipment_facility", {"BA"}},
        {Role::InventoryManager, "inventory_manager", {"BA"}},
        {Role::SalesErp, "sales_erp", {"BA"}},
        {Role::Group, "group", {"BA"}},
        {Role::Unassigned, "company", {}},
    };
    for (const auto& [role, name, buyers] : accounts) {
        const std::string email = name + "@world.example";
        cloud.add_account(email, name, buyers);
        w.email[role] = email;
        w.session[role] = cloud.sign_in(email);
    }
    // Group staff must select buyer A before the world is usable; any status other than 200
    // aborts.
    Reply sel = cloud.rpc(w.token(Role::Group), "quenor_inventory_select_client_v426", {{"p_client_id", w.buyer_a}});
    if (sel.status != 200) throw std::runtime_error("group staff could not select buyer A: " + sel.text);

    // A fabric session: one-click token for the inventory manager, exchanged at verify.
    Reply click = cloud.function(w.token(Role::InventoryManager), "quenor-vantle-staff-one-click",
                                 R"({"workspace":"inventory_manager"})");
    if (click.status != 200) throw std::runtime_error("one-click failed: " + click.text);
    // The token_hash from the one-click reply is exchanged at verify for a session. That session
    // is filed under Fabric with the inventory manager's email.
    Reply v = cloud.post_json("/auth/v1/verify", {{"type", "email"}, {"token_hash", click.body["token_hash"]}});
    if (v.status != 200) throw std::runtime_error("verify failed: " + v.text);
    w.session[Role::Fabric] = {v.body["access_token"], v.body["refresh_token"], v.body};
    w.email[Role::Fabric] = w.email[Role::InventoryManager];
    return w;
}

}  // namespace quenor::testing
