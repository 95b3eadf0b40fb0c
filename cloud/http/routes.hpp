// The routes of quenor-cloud as named handlers: sign-in, database functions, server functions,
// signed download links, the app page and the health probe. Once a request's head is read the
// transport asks plan() (how much body the route takes, whether it needs the database) and
// admit() (the key and token, before any body is read), then answer().
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "auth/service.hpp"
#include "core/metrics.hpp"
#include "core/settings.hpp"
#include "http/guard.hpp"
#include "http/message.hpp"
#include "rpc/registry.hpp"
#include "rpc/server_functions.hpp"
#include "store/db.hpp"

namespace quenor::http {

class DocumentFile;

// Where a route's work runs: where the request was read (no database, nothing slow), on the
// database workers, or on the sign-in workers (password hashing: slow, 64 MB each, and kept
// apart so a burst of sign-ins cannot hold every database worker).
enum class Runs { InPlace, Database, SignIn };

struct Plan {
    std::size_t body_limit;  // bytes; more is answered 413 as soon as it shows
    Runs runs;
};

// Why the transport stops reading a body: over the route's limit (413), no room in the budget for
// bodies in flight (503), or arriving below the minimum pace (408).
enum class BodyRefusal { TooLarge, Busy, TooSlow };

class Routes {
public:
    Routes(const Settings& settings, const Secrets& secrets, store::Database& db);
    ~Routes();

    Plan plan(const Request& head) const;
    // What the head alone decides: the apikey, and the bearer token on routes that need one (a
    // server function is also looked up). False after writing the route's own refusal, which goes
    // out at once: the body of a refused caller is never read.
    bool admit(const Request& head, Response& res) const;
    // The route's own answer for a body the transport stopped reading.
    void refuse_body(const Request& head, BodyRefusal why, Response& res) const;
    // Routes the request and finishes the answer (error bodies, CORS). Never throws.
    void answer(Request& req, Response& res);

    // "rpc name", "server function name" or "token:<grant>" for the request log.
    static std::string function_of(const Request& req);
    // The name the metrics count a request under: function_of(), or the fixed route's name
    // ("page", "console", "download", "health", "metrics"); anything else counts as "other".
    static std::string counted_as(const Request& req);
    // What GET /metrics adds about the transport (connections, bodies in flight); set once by
    // the server before it serves.
    void set_gauges(std::function<metrics::Gauges()> gauges) { gauges_ = std::move(gauges); }
    const rpc::Registry& registry() const { return registry_; }

private:
    enum class Kind {
        Preflight,
        SignIn,
        SetPassword,
        Rpc,
        WrongMethod,
        ServerFunction,
        Download,
        Page,
        Console,
        Health,
        RestRoot,
        Metrics,
        None
    };
    Kind route_of(const Request& req, std::vector<std::string>& matches) const;

    void sign_in(const Request& req, Response& res);
    void rpc(const Request& req, Response& res);
    // A function's after-commit addition to its answer (rpc::AfterCommit).
    void after_commit(const Request& req, const rpc::Function& fn, const domain::Actor& actor, nlohmann::json args,
                      nlohmann::json& result);
    void server_function(const Request& req, Response& res);
    void download(const Request& req, Response& res);
    void page(const Request& req, Response& res);
    void rest_root(const Request& req, Response& res);
    // The company console and its public set-password page (http/console_routes.cpp).
    void console_page(const Request& req, Response& res);
    void set_password(const Request& req, Response& res);
    // The Prometheus page: loopback callers (not relayed by a proxy), or the metrics token.
    void metrics_page(const Request& req, Response& res);
    bool may_read_metrics(const Request& req) const;

    const Settings& settings_;
    const Secrets& secrets_;
    store::Database& db_;
    auth::AuthService auth_;
    Guard guard_;
    rpc::Registry registry_;
    rpc::ServerRegistry server_functions_;
    std::unique_ptr<DocumentFile> page_file_;
    std::unique_ptr<DocumentFile> admin_file_;
    std::function<metrics::Gauges()> gauges_;
};

}  // namespace quenor::http
