// Which buyer a function works for. Every database and server function declares its scope next
// to its roles; the call pipeline resolves it once, right after the role check and the
// arguments, into the one Actor the handler and the domain take. No handler resolves a buyer.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "domain/identity/identity.hpp"
#include "store/db.hpp"

namespace quenor::rpc {

enum class Buyers {
    None,          // the account itself (sign-in context, scanner sessions): no buyer is resolved
    One,           // exactly one buyer; company-wide is refused ("Choose a Buyer first.")
    OneOrCompany,  // one buyer, or every buyer for the owner who is tied to none
};

struct Scope {
    Buyers buyers;
    bool named_by_client_id = false;  // p_client_id may name the buyer (checked against the account)
    bool operator==(const Scope&) const = default;
};

inline constexpr Scope kUnscoped{Buyers::None};
inline constexpr Scope kOneBuyer{Buyers::One};
inline constexpr Scope kOneBuyerNamed{Buyers::One, true};
inline constexpr Scope kBuyerOrCompany{Buyers::OneOrCompany};

// "none", "one buyer", "one buyer, p_client_id", "buyer or company" (for tests and messages).
std::string scope_name(const Scope& s);

// The Actor of one call: the caller and the buyer its function's scope resolves to, by the
// effective-buyer rule (domain::effective_buyer). `args` are the checked arguments.
domain::Actor resolve_scope(const Scope& scope, const domain::Caller& caller, const nlohmann::json& args,
                            store::Tx& tx);

}  // namespace quenor::rpc
