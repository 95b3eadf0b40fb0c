// Sign-in: the password grant, refresh-token rotation, one-time token verification, and the
// access-token check used by every signed-in call. No HTTP types here: answers are the JSON
// bodies of the hosted sign-in endpoints, errors are AuthError values the HTTP layer writes.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "auth/rate_limit.hpp"
#include "core/settings.hpp"
#include "store/db.hpp"

namespace quenor::auth {

// A sign-in refusal in the hosted shape: status, error_code, msg.
struct AuthError {
    int status;
    std::string error_code;
    std::string msg;
};

struct AuthResult {
    std::optional<nlohmann::json> answer;  // the session object on success
    std::optional<AuthError> error;
};

// The hosted texts of the sign-in endpoints (kept together for the message lint).
namespace text {
inline constexpr const char* kInvalidCredentials = "Invalid login credentials";
inline constexpr const char* kEmailNotConfirmed = "Email not confirmed";
inline constexpr const char* kUserBanned = "User is banned";
inline constexpr const char* kMissingEmail = "missing email or phone";
inline constexpr const char* kEmailInvalid = "Unable to validate email address: invalid format";
inline constexpr const char* kUnsupportedGrant = "unsupported_grant_type";
inline constexpr const char* kRateLimited = "Request rate limit reached";
inline constexpr const char* kRefreshInvalid = "Refresh token is not valid";
inline constexpr const char* kRefreshNotFound = "Invalid Refresh Token: Refresh Token Not Found";
inline constexpr const char* kRefreshAlreadyUsed = "Invalid Refresh Token: Already Used";
inline constexpr const char* kRefreshUserBanned = "Invalid Refresh Token: User Banned";
inline constexpr const char* kVerifyNeedsType = "Verify requires a verification type";
inline constexpr const char* kVerifyNeedsToken = "Verify requires either a token or a token hash";
inline constexpr const char* kVerifyOnlyHash = "Only the token_hash and type should be provided";
inline constexpr const char* kVerifyBadType = "Invalid email verification type";
inline constexpr const char* kVerifyExpired = "Email link is invalid or has expired";
inline constexpr const char* kBadJson = "Could not parse request body as JSON";
inline constexpr const char* kDatabaseError = "Database error querying schema";
}  // namespace text

// The claims of a valid access token that the service relies on.
struct AccessClaims {
    std::string user_id;
    std::string session_id;
};

enum class TokenCheck { Valid, Missing, Expired, Invalid };

class AuthService {
public:
    AuthService(const Settings& settings, const Secrets& secrets, store::Database& db);

    // Per-client-address limit on the sign-in endpoints (all grants and verify).
    bool allow_client(const std::string& address);

    AuthResult password_grant(const nlohmann::json& body);
    AuthResult refresh_grant(const nlohmann::json& body);
    AuthResult verify(const nlohmann::json& body);

    // Checks "Bearer <token>" (or the bare token); fills `claims` when Valid.
    TokenCheck check_access_token(const std::string& token, AccessClaims& claims) const;

    // Issues a single-use token hash for `user_id` (fabric sign-in); returns the hash to hand out.
    std::string issue_one_time_token(store::Tx& tx, const std::string& user_id, const std::string& issued_by,
                                     const std::string& workspace);

    const std::string& signing_key() const { return secrets_.jwt_secret; }

private:
    nlohmann::json session_answer(store::Tx& tx, const std::string& session_id, std::int64_t counter);
    std::string refresh_token_for(const std::string& session_id, std::int64_t counter) const;
    bool take(const RateLimiter& limit, const std::string& key);
    std::string create_session(store::Tx& tx, const std::string& user_id, const std::string& kind,
                               const std::optional<std::string>& workspace, const std::string& method);

    const Settings& settings_;
    const Secrets& secrets_;
    store::Database& db_;
    RateLimiter per_client_;
    RateLimiter per_email_;
};

}  // namespace quenor::auth
