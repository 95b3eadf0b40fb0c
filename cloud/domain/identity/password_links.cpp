/*
 * Issues, checks and consumes one-time password links. issue_password_link revokes the account's
 * open links, stores only the SHA-256 hash of a new random token and returns the token itself.
 * check_password_link finds a link by that hash and validates it against the account.
 * use_password_link runs the check, sets the password and marks the link used, all in the caller's
 * transaction.
 */
#include "domain/identity/password_links.hpp"

#include <algorithm>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/text.hpp"
#include "domain/identity/account_messages.hpp"
#include "domain/identity/accounts.hpp"

namespace quenor::domain {

namespace {

constexpr std::size_t kTokenBytes = 32;

}  // namespace

PasswordLink issue_password_link(store::Tx& tx, const std::string& user_id, const ChangedBy& by) {
    auto u = tx.query_one("SELECT email, disabled_at, client_id FROM users WHERE id = ?1", {user_id});
    if (!u) throw refused(msg::kAccountIdUnknown);
    if (!u->is_null("disabled_at")) throw refused(msg::kAccountDisabledNoLink, {{"email", u->text("email")}});
    const std::string now = now_iso();
    // Unused links issued earlier are revoked first, so this function leaves at most one working
    // link per account.
    tx.exec("UPDATE password_links SET revoked_at = ?2 WHERE user_id = ?1 AND used_at IS NULL AND revoked_at IS NULL",
            {user_id, now});
    // The token is 32 random bytes in base64url, and the plain token leaves only in the returned
    // PasswordLink.
    PasswordLink link{crypto::base64url(crypto::random_bytes(kTokenBytes)), u->text("email"),
                      now_epoch() + kPasswordLinkLifetimeS};
    tx.exec(
        "INSERT INTO password_links(token_hash, user_id, issued_by, created_at, expires_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5)",
        {crypto::sha256_hex(link.token), user_id, store::opt(by.user_id), now, link.expires_at});
    record_admin_change(
        tx, by,
        {"account", "password_link", u->opt_text("client_id"), link.email, "", iso_from_epoch(link.expires_at)});
    return link;
}

LinkHolder check_password_link(store::Tx& tx, const std::string& email, const std::string& token) {
    // An empty or oversized token is refused before any hashing or querying.
    if (token.empty() || token.size() > 128) throw refused(msg::kLinkInvalid);
    auto r = tx.query_one(
        "SELECT l.user_id AS user_id, u.email AS email, l.expires_at AS expires_at, l.used_at AS used_at,"
        " l.revoked_at AS revoked_at, u.disabled_at AS disabled_at"
        " FROM password_links l JOIN users u ON u.id = l.user_id WHERE l.token_hash = ?1",
        {crypto::sha256_hex(token)});
    if (!r) throw refused(msg::kLinkInvalid);
    // The typed e-mail is trimmed and lower-cased before the comparison, and a link used for
    // another account is refused before its state is examined.
    if (r->text("email") != lower_ascii(trim(email))) throw refused(msg::kLinkOtherAccount);
    if (!r->is_null("used_at")) throw refused(msg::kLinkUsed);
    if (!r->is_null("revoked_at")) throw refused(msg::kLinkInvalid);
    // A link counts as expired at its stored second: expires_at equal to now is already expired.
    if (r->integer("expires_at") <= now_epoch()) throw refused(msg::kLinkExpired);
    if (!r->is_null("disabled_at")) throw refused(msg::kLinkAccountDisabled);
    return {r->text("user_id"), r->text("email"), r->integer("expires_at")};
}

LinkHolder use_password_link(store::Tx& tx, const std::string& email, const std::string& token,
                             const std::string& password_hash) {
    const LinkHolder holder = check_password_link(tx, email, token);
    // The account sets its own password: the change is its own.
    set_password_of(tx, holder.user_id, password_hash, {holder.user_id});
    // revoked_at is cleared as the link is marked used, so the row reads as used rather than
    // revoked.
    tx.exec("UPDATE password_links SET used_at = ?2, revoked_at = NULL WHERE token_hash = ?1",
            {crypto::sha256_hex(token), now_iso()});
    // coalesce keeps an earlier confirmation time, so the first successful use of a link confirms
    // the address.
    tx.exec("UPDATE users SET email_confirmed_at = coalesce(email_confirmed_at, ?2) WHERE id = ?1",
            {holder.user_id, now_iso()});
    return holder;
}

}  // namespace quenor::domain
