// The routes of quenor-cloud as named handlers: sign-in, database functions, server functions,
// signed download links, the app page and the health probe. The transport asks plan() once the
// head is read (how much body the route takes, whether it needs the database), then answer().
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "auth/service.hpp"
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

class Routes {
public:
    Routes(const Settings& settings, const Secrets& secrets, store::Database& db);
    ~Routes();

    Plan plan(const Request& head) const;
    // The route's own 413 answer for a body over its limit.
    void too_large(const Request& head, Response& res) const;
    // Routes the request and finishes the answer (error bodies, CORS). Never throws.
    void answer(Request& req, Response& res);

    // "rpc name", "server function name" or "token:<grant>" for the request log.
    static std::string function_of(const Request& req);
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
    // The company console and its public set-password page (http/console_routes.cpp).
    void console_page(const Request& req, Response& res);
    void set_password(const Request& req, Response& res);

    const Settings& settings_;
    const Secrets& secrets_;
    store::Database& db_;
    auth::AuthService auth_;
    Guard guard_;
    rpc::Registry registry_;
    rpc::ServerRegistry server_functions_;
    std::unique_ptr<DocumentFile> page_file_;
    std::unique_ptr<DocumentFile> admin_file_;
};

}  // namespace quenor::http
