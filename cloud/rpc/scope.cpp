/*
 * Turns a declared Scope into a readable name and into the Actor of one call: the scope decides
 * whether no buyer, exactly one buyer, or a buyer or the company is resolved, and whether
 * p_client_id may name that buyer.
 */
#include "rpc/scope.hpp"

namespace quenor::rpc {

std::string scope_name(const Scope& s) {
    switch (s.buyers) {
        case Buyers::None: return "none";
        case Buyers::One: return s.named_by_client_id ? "one buyer, p_client_id" : "one buyer";
        case Buyers::OneOrCompany: return s.named_by_client_id ? "buyer or company, p_client_id" : "buyer or company";
    }
    return "unknown";
}

domain::Actor resolve_scope(const Scope& scope, const domain::Caller& caller, const nlohmann::json& args,
                            store::Tx& tx) {
    std::optional<std::string> named;
    // p_client_id is read only when the scope allows it and only if it is a string; any other
    // value leaves no buyer named.
    if (scope.named_by_client_id) {
        const auto it = args.find("p_client_id");
        if (it != args.end() && it->is_string()) named = it->get<std::string>();
    }
    switch (scope.buyers) {
        case Buyers::None: return domain::Actor::of(caller, std::nullopt);
        case Buyers::One: return domain::Actor::of(caller, domain::effective_single_buyer(tx, caller, named));
        case Buyers::OneOrCompany:
            return domain::Actor::of(caller, domain::effective_buyer(tx, caller, named).client_id);
    }
    return domain::Actor::of(caller, std::nullopt);
}

}  // namespace quenor::rpc
