/*
 * Implements sign-in on top of the database: each grant validates the JSON body, runs its reads
 * and writes inside store::with_transaction, and ends in session_answer, which builds the signed
 * access token and the refresh token for a session. Refresh tokens are never stored in clear:
 * refresh_token_for derives them from the session id and a counter, and only their SHA-256 is
 * kept, so rotation advances the counter. Rate limits come from the shared buckets through take,
 * each in its own write transaction.
 */
#include "auth/service.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "auth/jwt.hpp"
#include "auth/password.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"

namespace quenor::auth {

using nlohmann::json;

namespace {

AuthResult fail(int status, const char* code, const std::string& msg) {
    AuthResult r;
    r.error = AuthError{status, code, msg};
    return r;
}

AuthResult ok(json answer) {
    AuthResult r;
    r.answer = std::move(answer);
    return r;
}

// Returns an empty string for a non-object body, an absent key or a non-string value, so callers
// treat all three as missing.
std::string text_field(const json& body, const char* key) {
    if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return {};
    return body[key].get<std::string>();
}

std::string trim_lower(std::string s) {
    auto not_space = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_space));
    s.erase(std::find_if(s.rbegin(), s.rend(), not_space).base(), s.end());
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Wall time: every instance reads the same clock for the shared rate-limit buckets.
double now_seconds() {
    using namespace std::chrono;
    // Keeps fractional seconds, so refills finer than a second still count.
    return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Each limiter gets its own kind prefix, so the same key text under the two limits never shares a
// bucket.
AuthService::AuthService(const Settings& settings, const Secrets& secrets, store::Database& db)
    : settings_(settings),
      secrets_(secrets),
      db_(db),
      per_client_("ip", settings.signin_per_ip_per_5min, settings.signin_ip_burst),
      per_email_("email", settings.signin_per_email_per_5min, settings.signin_email_burst) {}

bool AuthService::allow_client(const std::string& address) { return take(per_client_, address); }

// Each check commits on its own, before any sign-in work, so a request that fails later has still
// spent its token.
bool AuthService::take(const RateLimiter& limit, const std::string& key) {
    return store::with_transaction(db_, store::TxMode::Write,
                                   [&](store::Tx& tx) { return limit.take(tx, key, now_seconds()); });
}

std::string AuthService::refresh_token_for(const std::string& session_id, std::int64_t counter) const {
    // The refresh token is an HMAC of the session id and counter under the signing secret, so it
    // can be recomputed for any counter instead of being stored.
    const std::string mac = crypto::hmac_sha256(secrets_.jwt_secret, "refresh|" + session_id + "|" + std::to_string(counter));
    // The 32 raw MAC bytes give 43 base64url characters; only the first 32 are kept.
    return crypto::base64url(mac).substr(0, 32);
}

std::string AuthService::create_session(store::Tx& tx, const std::string& user_id, const std::string& kind,
                                        const std::optional<std::string>& workspace, const std::string& method) {
    const std::string sid = crypto::uuid_v4();
    const std::string now = now_iso();
    // Group staff start with their last choice of buyer, when they may still choose it.
    tx.exec(
        "INSERT INTO auth_sessions(id, user_id, kind, workspace, amr_method, amr_at, selected_client_id, created_at) "
        "SELECT ?1, u.id, ?3, ?4, ?5, ?6, "
        "  (SELECT ub.client_id FROM user_buyers ub WHERE ub.user_id = u.id AND ub.client_id = u.last_client_id), ?7 "
        "FROM users u WHERE u.id = ?2",
        {sid, user_id, kind, store::opt(workspace), method, now_epoch(), now});
    // Counter 1 here pairs with session_answer(tx, sid, 1) in the callers. Only the hash of the
    // derived token is stored, and a refresh looks the token up by that hash.
    tx.exec("INSERT INTO refresh_tokens(session_id, token_hash, counter, created_at) VALUES (?1, ?2, 1, ?3)",
            {sid, crypto::sha256_hex(refresh_token_for(sid, 1)), now});
    tx.exec("UPDATE users SET last_sign_in_at = ?2 WHERE id = ?1", {user_id, now});
    return sid;
}

// Reads the session with its user. counter picks which refresh token is returned, and it must
// match the stored row for the client's next refresh to be found.
json AuthService::session_answer(store::Tx& tx, const std::string& session_id, std::int64_t counter) {
    auto r = tx.query_one(
        "SELECT u.id, u.email, u.email_confirmed_at, u.last_sign_in_at, u.created_at, u.updated_at, "
        "       s.kind, s.workspace, s.amr_method, s.amr_at "
        "FROM auth_sessions s JOIN users u ON u.id = s.user_id WHERE s.id = ?1",
        {session_id});
    const std::string user_id = r->text("id"), email = r->text("email");
    const std::int64_t iat = now_epoch();
    // exp is absolute epoch seconds and expires_in is the same lifetime counted from now;
    // check_access_token later compares exp with no skew.
    const std::int64_t exp = iat + settings_.token_lifetime_s;
    const json app_metadata = {{"provider", "email"}, {"providers", json::array({"email"})}};
    const json user_metadata = {{"email_verified", true}};
    json claims = {
        {"iss", settings_.public_url + "/auth/v1"},
        {"sub", user_id},
        {"aud", "authenticated"},
        {"exp", exp},
        {"iat", iat},
        {"email", email},
        {"phone", ""},
        {"app_metadata", app_metadata},
        {"user_metadata", user_metadata},
        {"role", "authenticated"},
        {"aal", "aal1"},
        {"amr", json::array({{{"method", r->text("amr_method")}, {"timestamp", r->integer("amr_at")}}})},
        {"session_id", session_id},
        {"is_anonymous", false},
    };
    // Sessions opened from a fabric one-time token carry their kind and workspace in the access
    // token.
    if (r->text("kind") == "fabric") {
        claims["session_kind"] = "fabric";
        claims["workspace"] = r->text("workspace");
    }
    json user = {
        {"id", user_id},
        {"aud", "authenticated"},
        {"role", "authenticated"},
        {"email", email},
        {"phone", ""},
        {"app_metadata", app_metadata},
        {"user_metadata", user_metadata},
        {"identities", json::array({{{"identity_id", user_id},
                                     {"id", user_id},
                                     {"user_id", user_id},
                                     {"identity_data", {{"email", email}, {"email_verified", true}, {"sub", user_id}}},
                                     {"provider", "email"},
                                     {"created_at", r->text("created_at")},
                                     {"updated_at", r->text("updated_at")},
                                     {"email", email}}})},
        {"created_at", r->text("created_at")},
        {"updated_at", r->text("updated_at")},
        {"is_anonymous", false},
    };
    // Both confirmation fields appear only for confirmed accounts; a NULL column leaves them out
    // instead of sending null.
    if (!r->is_null("email_confirmed_at")) {
        user["email_confirmed_at"] = r->text("email_confirmed_at");
        user["confirmed_at"] = r->text("email_confirmed_at");
    }
    if (!r->is_null("last_sign_in_at")) user["last_sign_in_at"] = r->text("last_sign_in_at");
    return {
        {"access_token", jwt_sign(claims, secrets_.jwt_secret)},
        {"token_type", "bearer"},
        {"expires_in", settings_.token_lifetime_s},
        {"expires_at", exp},
        {"refresh_token", refresh_token_for(session_id, counter)},
        {"user", user},
    };
}

namespace {
constexpr std::size_t kMaxEmailLength = 254;
}  // namespace

// Checks in a fixed order: body shape, length, the per-email limit, then the password. The ban and
// confirmation checks come only after a correct password, so those two states are revealed only to
// someone who knows the password.
AuthResult AuthService::password_grant(const json& body) {
    const std::string email = trim_lower(text_field(body, "email"));
    if (email.empty()) return fail(400, "validation_failed", text::kMissingEmail);
    // No address is longer (RFC 5321); refusing longer ones first keeps them out of the limiter,
    // which holds a fixed-size digest per address rather than the address itself.
    if (email.size() > kMaxEmailLength) return fail(400, "validation_failed", text::kEmailInvalid);
    // The key is the SHA-256 of the normalized address, so changes of case or surrounding spaces
    // do not open a second bucket.
    if (!take(per_email_, crypto::sha256_hex(email))) return fail(429, "over_request_rate_limit", text::kRateLimited);
    const std::string password = text_field(body, "password");

    const std::optional<store::Row> user = store::with_transaction(db_, store::TxMode::Read, [&](store::Tx& tx) {
        return tx.query_one("SELECT id, password_hash, email_confirmed_at, disabled_at FROM users WHERE email = ?1",
                            {email});
    });
    // The slow hash runs outside any transaction, and as long for unknown e-mails as for known ones.
    if (!user || user->is_null("password_hash")) {
        verify_dummy(settings_.password_hashing);
        return fail(400, "invalid_credentials", text::kInvalidCredentials);
    }
    // A missing password field reads as an empty string and simply fails the verification.
    if (!verify_password(user->text("password_hash"), password))
        return fail(400, "invalid_credentials", text::kInvalidCredentials);
    if (!user->is_null("disabled_at")) return fail(400, "user_banned", text::kUserBanned);
    if (user->is_null("email_confirmed_at")) return fail(400, "email_not_confirmed", text::kEmailNotConfirmed);

    // Session creation and the answer share one transaction, so session_answer reads the rows just
    // written.
    return store::with_transaction(db_, store::TxMode::Write, [&](store::Tx& tx) {
        const std::string sid = create_session(tx, user->text("id"), "password", std::nullopt, "password");
        return ok(session_answer(tx, sid, 1));
    });
}

AuthResult AuthService::refresh_grant(const json& body) {
    const std::string token = text_field(body, "refresh_token");
    // The 256-character limit refuses oversized input before it is hashed.
    if (token.empty() || token.size() > 256) return fail(400, "validation_failed", text::kRefreshInvalid);

    // Run again from the start when the engine refuses it for a concurrent renewal.
    return store::with_transaction(db_, store::TxMode::Write, [&](store::Tx& tx) -> AuthResult {
        // Looks the token up by its hash. Tokens of revoked sessions count as not found, and a
        // disabled user is refused before any rotation.
        auto presented = tx.query_one(
            "SELECT t.id, t.session_id, t.revoked, t.rotated_at, s.revoked_at, u.disabled_at "
            "FROM refresh_tokens t JOIN auth_sessions s ON s.id = t.session_id JOIN users u ON u.id = s.user_id "
            "WHERE t.token_hash = ?1",
            {crypto::sha256_hex(token)});
        if (!presented || !presented->is_null("revoked_at"))
            return fail(400, "refresh_token_not_found", text::kRefreshNotFound);
        if (!presented->is_null("disabled_at")) return fail(400, "user_banned", text::kRefreshUserBanned);

        const std::int64_t token_id = presented->integer("id");
        const std::string sid = presented->text("session_id");
        const std::int64_t now = now_epoch();
        // Finds an unrevoked token of the session, which a reuse is compared against; rotation
        // revokes the presented token as it adds the next one.
        auto active = tx.query_one("SELECT id, counter, parent_id FROM refresh_tokens WHERE session_id = ?1 AND revoked = 0",
                                   {sid});
        if (!active) return fail(400, "refresh_token_not_found", text::kRefreshNotFound);

        if (presented->integer("revoked") == 0) {
            // The current token: rotate it.
            const std::int64_t next = active->integer("counter") + 1;
            // Setting rotated_at here is what later lets a late parallel request fall inside the
            // reuse window.
            tx.exec("UPDATE refresh_tokens SET revoked = 1, rotated_at = ?2 WHERE id = ?1", {token_id, now});
            // parent_id links the new token to the one it replaced, for the parent check below.
            tx.exec(
                "INSERT INTO refresh_tokens(session_id, token_hash, counter, parent_id, created_at) VALUES (?1, ?2, ?3, ?4, ?5)",
                {sid, crypto::sha256_hex(refresh_token_for(sid, next)), next, token_id, now_iso()});
            json answer = session_answer(tx, sid, next);
            return ok(std::move(answer));
        }
        // An already rotated token: parallel renewals get the session's current pair, when the
        // token is the parent of the current one or was rotated moments ago.
        const bool parent_of_active = active->opt_integer("parent_id") == token_id;
        const bool within_window = !presented->is_null("rotated_at") &&
                                   now - presented->integer("rotated_at") <= settings_.refresh_reuse_interval_s;
        if (parent_of_active || within_window) {
            // Answers with the active counter, so every parallel caller gets the same refresh
            // token and nothing rotates.
            json answer = session_answer(tx, sid, active->integer("counter"));
            return ok(std::move(answer));
        }
        // Any other reuse means the token leaked: end the whole session.
        tx.exec("UPDATE auth_sessions SET revoked_at = ?2 WHERE id = ?1", {sid, now_iso()});
        // Revokes every token of the session, so even the current one stops working.
        tx.exec("UPDATE refresh_tokens SET revoked = 1 WHERE session_id = ?1", {sid});
        return fail(400, "refresh_token_already_used", text::kRefreshAlreadyUsed);
    });
}

AuthResult AuthService::verify(const json& body) {
    const std::string type = text_field(body, "type");
    const std::string token_hash = text_field(body, "token_hash");
    const std::string otp = text_field(body, "token");
    if (type.empty()) return fail(400, "validation_failed", text::kVerifyNeedsType);
    // Exactly one of token and token_hash must be given; both or neither is a validation failure.
    if (token_hash.empty() == otp.empty()) return fail(400, "validation_failed", text::kVerifyNeedsToken);
    if (!otp.empty()) return fail(403, "otp_expired", text::kVerifyExpired);  // e-mailed codes are not issued here
    // Extra fields that are present but null are tolerated; any other value refuses the request.
    for (const char* extra : {"email", "phone", "redirect_to"})
        if (body.contains(extra) && !body[extra].is_null())
            return fail(400, "validation_failed", text::kVerifyOnlyHash);
    static const char* kTypes[] = {"email", "signup", "invite", "recovery", "magiclink", "email_change"};
    if (std::none_of(std::begin(kTypes), std::end(kTypes), [&](const char* t) { return type == t; }))
        return fail(400, "validation_failed", text::kVerifyBadType);

    // Run again from the start when the engine refuses it for a concurrent use of the link.
    return store::with_transaction(db_, store::TxMode::Write, [&](store::Tx& tx) -> AuthResult {
        auto row = tx.query_one(
            "SELECT t.user_id, t.kind, t.workspace, t.expires_at, t.used_at, u.disabled_at "
            "FROM one_time_tokens t JOIN users u ON u.id = t.user_id WHERE t.token_hash_sha256 = ?1",
            {crypto::sha256_hex(token_hash)});
        // Used, expired and unknown hashes all get the same otp_expired answer, so the answer does
        // not tell them apart.
        if (!row || !row->is_null("used_at") || row->integer("expires_at") < now_epoch())
            return fail(403, "otp_expired", text::kVerifyExpired);
        if (!row->is_null("disabled_at")) return fail(403, "user_banned", text::kUserBanned);
        // Marking the row used in the same transaction that creates the session is what makes the
        // link single-use.
        tx.exec("UPDATE one_time_tokens SET used_at = ?2 WHERE token_hash_sha256 = ?1",
                {crypto::sha256_hex(token_hash), now_iso()});
        const std::string sid =
            create_session(tx, row->text("user_id"), row->text("kind"), row->opt_text("workspace"), "otp");
        json answer = session_answer(tx, sid, 1);
        return ok(std::move(answer));
    });
}

TokenCheck AuthService::check_access_token(const std::string& raw, AccessClaims& claims) const {
    std::string token = raw;
    // Strips a case-insensitive "Bearer " prefix and surrounding spaces, so "Bearer abc" and "abc"
    // are checked the same way; only spaces are trimmed, not tabs.
    if (token.size() >= 7 && std::equal(token.begin(), token.begin() + 7, "bearer ",
                                        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
        token = token.substr(7);
    while (!token.empty() && token.front() == ' ') token.erase(token.begin());
    while (!token.empty() && token.back() == ' ') token.pop_back();
    if (token.empty()) return TokenCheck::Missing;
    // With skew 0, a token with exp 1000 passes at 1000 and is Expired at 1001.
    const JwtResult r = jwt_verify(token, secrets_.jwt_secret, now_epoch(), 0);
    if (r.status == JwtStatus::Invalid) return TokenCheck::Invalid;
    if (r.status == JwtStatus::Expired) return TokenCheck::Expired;
    const json& c = r.claims;
    // Claims of the wrong type (an audience list, say) make the token one we did not sign.
    if (!c.contains("aud") || c["aud"] != "authenticated" || !c.contains("sub") || !c["sub"].is_string() ||
        !c.contains("session_id") || !c["session_id"].is_string())
        return TokenCheck::Invalid;
    claims.user_id = c["sub"].get<std::string>();
    claims.session_id = c["session_id"].get<std::string>();
    return TokenCheck::Valid;
}

std::string AuthService::issue_one_time_token(store::Tx& tx, const std::string& user_id, const std::string& issued_by,
                                              const std::string& workspace) {
    const std::string token_hash = crypto::hex(crypto::random_bytes(28));  // 56 hex characters
    // Only the SHA-256 of the hex text is stored; verify hashes the presented token_hash the same
    // way to find the row, and the plain value leaves only through the return.
    tx.exec(
        "INSERT INTO one_time_tokens(token_hash_sha256, user_id, issued_by, kind, workspace, created_at, expires_at) "
        "VALUES (?1, ?2, ?3, 'fabric', ?4, ?5, ?6)",
        {crypto::sha256_hex(token_hash), user_id, issued_by, workspace, now_iso(),
         now_epoch() + settings_.one_time_token_lifetime_s});
    return token_hash;
}

}  // namespace quenor::auth
