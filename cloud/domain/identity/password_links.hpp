// One-time set-password links: the owner asks for one for an account (a new account, or one
// whose password was forgotten) and passes it on by any channel; the account opens it and chooses
// its password. Only the token's SHA-256 is stored. A link works once, for 24 hours, for its own
// account, while the account is enabled; a newer link for the same account replaces it. The old
// password keeps working until the new one is set.
#pragma once

#include <cstdint>
#include <string>

#include "domain/identity/admin_changes.hpp"
#include "store/db.hpp"

namespace quenor::domain {

inline constexpr std::int64_t kPasswordLinkLifetimeS = 24 * 3600;

struct PasswordLink {
    std::string token;  // shown once, to the owner who asked for it
    std::string email;
    std::int64_t expires_at = 0;  // epoch seconds
};
// Refuses a disabled account.
PasswordLink issue_password_link(store::Tx& tx, const std::string& user_id, const ChangedBy& by);

struct LinkHolder {
    std::string user_id;
    std::string email;
    std::int64_t expires_at = 0;
};
// The account a link is for, when the link is one this account may still use; refuses an unknown,
// used, replaced or expired link, a link of another account and a disabled account, each with
// its own sentence. `email` is the account the link names.
LinkHolder check_password_link(store::Tx& tx, const std::string& email, const std::string& token);

// Sets the password of the link's account (checked as above) and spends the link. Ends the
// account's sign-ins.
LinkHolder use_password_link(store::Tx& tx, const std::string& email, const std::string& token,
                             const std::string& password_hash);

}  // namespace quenor::domain
