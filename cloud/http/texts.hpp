// The hosted wire's own texts (gateway, server functions, storage), kept apart from the
// HTTP library so the message lint can list them.
#pragma once

#include <vector>

namespace quenor::http {

// The hosted texts of the gateway, server functions and storage (listed for the message lint).
namespace text {
inline constexpr const char* kNoApiKey = "No API key found in request";
inline constexpr const char* kNoApiKeyHint = "No `apikey` request header or url param was found.";
inline constexpr const char* kInvalidApiKey = "Invalid API key";
inline constexpr const char* kInvalidApiKeyHint = "Double check your Supabase `anon` or `service_role` API key.";
inline constexpr const char* kMissingAuthorization = "Missing authorization header";
inline constexpr const char* kInvalidJwt = "Invalid JWT";
inline constexpr const char* kFunctionNotFound = "Requested function was not found";
inline constexpr const char* kJwtRequired = "jwt must be provided";
inline constexpr const char* kLinkExpired = "\"exp\" claim timestamp check failed";
inline constexpr const char* kLinkForged = "invalid signature";
inline constexpr const char* kLinkWrongObject = "Invalid signature";
inline constexpr const char* kObjectNotFound = "Object not found";
}  // namespace text

// Our own transport's sentence when every connection slot is taken.
namespace text {
inline constexpr const char* kTooManyConnections = "The cloud is busy with other connections. Try again in a moment.";
inline constexpr const char* kPlainHttpToHttps = "This address speaks HTTPS only. Use https:// in its address.";
}  // namespace text

inline std::vector<const char*> gateway_texts() {
    using namespace text;
    return {kNoApiKey,        kNoApiKeyHint,     kInvalidApiKey,      kInvalidApiKeyHint, kMissingAuthorization,
            kInvalidJwt,      kFunctionNotFound, kJwtRequired,        kLinkExpired,       kLinkForged,
            kLinkWrongObject, kObjectNotFound,   kTooManyConnections, kPlainHttpToHttps};
}

}  // namespace quenor::http
