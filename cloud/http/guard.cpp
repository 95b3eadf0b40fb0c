#include "http/guard.hpp"

#include "core/log.hpp"
#include "http/wire.hpp"
#include "rpc/workspaces.hpp"

namespace quenor::http {

bool Guard::api_key(const Request& req, Response& res) const { return check_api_key(req, res, secrets_.publishable_key); }

std::optional<auth::AccessClaims> Guard::token(const Request& req, Response& res, const Shape& shape) const {
    auth::AccessClaims claims;
    const auth::TokenCheck check = auth_.check_access_token(req.header("Authorization"), claims);
    if (check == auth::TokenCheck::Valid) return claims;
    shape.bad_token(res, check);
    return std::nullopt;
}

bool Guard::run(const Request& req, Response& res, const Shape& shape, const auth::AccessClaims& claims,
                const Access& access, const Arguments& arguments, const Work& work) const {
    try {
        // One transaction, run again from the start when the engine refuses it for a concurrent
        // one (store::with_transaction); nothing is answered until it has committed.
        std::optional<ApiError> no_caller;
        const bool done = store::with_transaction(db_, access.mode, [&](store::Tx& tx) {
            std::optional<domain::Caller> caller;
            try {
                caller = domain::load_caller(tx, claims.user_id, claims.session_id);
            } catch (const ApiError& e) {
                no_caller = e;
                return false;
            }
            rpc::check_role(access.roles, caller->role());
            nlohmann::json args = arguments();
            const domain::Actor actor = rpc::resolve_scope(access.scope, *caller, args, tx);
            work(tx, actor, std::move(args));
            return true;
        });
        if (!done) shape.no_caller(res, *no_caller);
        return done;
    } catch (const ApiError& e) {
        shape.refused(res, e);
    } catch (const std::exception& e) {
        shape.refused(res, internal_error(e, req));
    }
    return false;
}

ApiError internal_error(const std::exception& e, const Request& req) {
    // A write refused for a concurrent one as many times as it was tried is a conflict too; a
    // database that cannot be reached is not.
    const bool unavailable = dynamic_cast<const store::UnavailableError*>(&e) != nullptr;
    if (dynamic_cast<const store::ConstraintError*>(&e) || (dynamic_cast<const store::TransientError*>(&e) && !unavailable)) {
        log::warn("conflict", {{"path", req.path}, {"detail", e.what()}});
        return quenor::error(ErrorKind::Refused, msg::kConflict);
    }
    log::error("internal_error", {{"path", req.path}, {"detail", e.what()}});
    return quenor::error(ErrorKind::Internal, msg::kInternal);
}

}  // namespace quenor::http
