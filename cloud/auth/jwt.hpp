// HS256 JSON Web Tokens: access tokens and signed download links.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace quenor::auth {

std::string jwt_sign(const nlohmann::json& claims, const std::string& key);

enum class JwtStatus { Valid, Expired, Invalid };

struct JwtResult {
    JwtStatus status = JwtStatus::Invalid;
    nlohmann::json claims;  // set when Valid (and when Expired, for diagnostics)
};

// Checks the form, the signature, and `exp` (with `skew_s` seconds of tolerance).
JwtResult jwt_verify(const std::string& token, const std::string& key, std::int64_t now, int skew_s = 30);

}  // namespace quenor::auth
