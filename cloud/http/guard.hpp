// The one guard every signed-in route passes: apikey → token → caller → role → scope →
// transaction. Each route keeps its own error shape (PostgREST body for database functions,
// gateway and {"error"} bodies for server functions), given to the guard as a Shape.
#pragma once

#include <functional>
#include <optional>

#include "auth/service.hpp"
#include "core/api_error.hpp"
#include "core/settings.hpp"
#include "domain/identity/identity.hpp"
#include "http/message.hpp"
#include "rpc/scope.hpp"
#include "store/db.hpp"

namespace quenor::http {

// How a route answers each refusal of the guard.
struct Shape {
    std::function<void(Response&, auth::TokenCheck)> bad_token;     // missing, expired or forged token
    std::function<void(Response&, const ApiError&)> no_caller;      // the token's account or session is gone
    std::function<void(Response&, const ApiError&)> refused;        // roles, scope, the handler's own refusals
};

// What the guarded work needs: who may call it, for which buyer, and how it touches the database.
struct Access {
    domain::Roles roles;
    rpc::Scope scope;
    store::TxMode mode;
};

// The call's checked arguments, read once the role has passed (they may name the buyer).
using Arguments = std::function<nlohmann::json()>;
// The route's own work, inside the transaction, for the resolved actor.
using Work = std::function<void(store::Tx&, const domain::Actor&, nlohmann::json args)>;

class Guard {
public:
    Guard(const Secrets& secrets, auth::AuthService& auth, store::Database& db) : secrets_(secrets), auth_(auth), db_(db) {}

    // The gateway's key check; writes the 401 and returns false when the key is missing or wrong.
    bool api_key(const Request& req, Response& res) const;
    // The bearer token; writes the route's 401 and returns nothing when it does not hold.
    std::optional<auth::AccessClaims> token(const Request& req, Response& res, const Shape& shape) const;
    // One transaction for the token's caller: loads the caller, checks the role, checks the
    // arguments, resolves the function's buyer scope, then runs `work` and commits; true then.
    // Any failure rolls back, answers in the route's shape and gives false.
    bool run(const Request& req, Response& res, const Shape& shape, const auth::AccessClaims& claims,
             const Access& access, const Arguments& arguments, const Work& work) const;

private:
    const Secrets& secrets_;
    auth::AuthService& auth_;
    store::Database& db_;
};

// The answer for an exception that is not an ApiError: nothing was written (the transaction
// rolled back), and no internal detail reaches the answer.
ApiError internal_error(const std::exception& e, const Request& req);

}  // namespace quenor::http
