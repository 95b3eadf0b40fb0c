/*
 * Signs and checks compact HS256 tokens. jwt_sign joins the fixed header, the claims and an HMAC
 * over both. jwt_verify undoes those steps in order and stops at the first failure, leaving
 * JwtResult at its Invalid default.
 */
#include "auth/jwt.hpp"

#include "core/crypto.hpp"

namespace quenor::auth {

using nlohmann::json;

namespace {
const std::string& header_b64() {
    // Built once on the first call; every token carries this exact header text.
    static const std::string h = crypto::base64url(R"({"alg":"HS256","typ":"JWT"})");
    return h;
}
}  // namespace

std::string jwt_sign(const json& claims, const std::string& key) {
    const std::string signing_input = header_b64() + "." + crypto::base64url(claims.dump());
    return signing_input + "." + crypto::base64url(crypto::hmac_sha256(key, signing_input));
}

JwtResult jwt_verify(const std::string& token, const std::string& key, std::int64_t now, int skew_s) {
    JwtResult r;
    const auto d1 = token.find('.');
    if (d1 == std::string::npos) return r;
    const auto d2 = token.find('.', d1 + 1);
    // Exactly two dots are required: a third part, or a missing one, leaves the result Invalid.
    if (d2 == std::string::npos || token.find('.', d2 + 1) != std::string::npos) return r;

    std::string header, payload, sig;
    if (!crypto::base64url_decode(std::string_view(token).substr(0, d1), header) ||
        !crypto::base64url_decode(std::string_view(token).substr(d1 + 1, d2 - d1 - 1), payload) ||
        !crypto::base64url_decode(std::string_view(token).substr(d2 + 1), sig))
        return r;
    const json h = json::parse(header, nullptr, false);
    if (!h.is_object() || !h.contains("alg") || h["alg"] != "HS256") return r;
    // The MAC covers the raw text before the second dot, not the decoded parts, which is exactly
    // what jwt_sign signed.
    const std::string expected = crypto::hmac_sha256(key, std::string_view(token).substr(0, d2));
    if (!crypto::equal_constant_time(expected, sig)) return r;
    json claims = json::parse(payload, nullptr, false);
    if (!claims.is_object() || !claims.contains("exp") || !claims["exp"].is_number_integer()) return r;
    r.claims = std::move(claims);
    r.status = r.claims["exp"].get<std::int64_t>() + skew_s < now ? JwtStatus::Expired : JwtStatus::Valid;
    return r;
}

}  // namespace quenor::auth
