#include "http/guard.hpp"

#include "core/log.hpp"
#include "http/wire.hpp"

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
        store::Tx tx(db_.connection(), access.mode);
        std::optional<domain::Caller> caller;
        try {
            caller = domain::load_caller(tx, claims.user_id, claims.session_id);
        } catch (const ApiError& e) {
            shape.no_caller(res, e);
            return false;
        }
        if (!domain::has(access.roles, caller->role())) throw forbidden();
        nlohmann::json args = arguments();
        const domain::Actor actor = rpc::resolve_scope(access.scope, *caller, args, tx);
        work(tx, actor, std::move(args));
        tx.commit();
        return true;
    } catch (const ApiError& e) {
        shape.refused(res, e);
    } catch (const std::exception& e) {
        shape.refused(res, internal_error(e, req));
    }
    return false;
}

ApiError internal_error(const std::exception& e, const Request& req) {
    if (dynamic_cast<const store::ConstraintError*>(&e)) {
        log::warn("conflict", {{"path", req.path}, {"detail", e.what()}});
        return quenor::error(ErrorKind::Refused, msg::kConflict);
    }
    log::error("internal_error", {{"path", req.path}, {"detail", e.what()}});
    return quenor::error(ErrorKind::Internal, msg::kInternal);
}

}  // namespace quenor::http
