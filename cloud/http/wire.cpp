/*
 * Turns errors and results into the status, JSON body and headers each hosted surface expects.
 * Every send_* writer goes through send_json, which sets the status and a compact UTF-8 JSON body;
 * the error writers then add the headers their clients read, with status_for choosing the status
 * from an error kind. check_api_key writes its own 401 before returning false, so a caller only
 * has to stop. add_cors_headers serves ordinary responses and answer_preflight serves OPTIONS
 * preflights.
 */
#include "http/wire.hpp"

#include "core/crypto.hpp"

namespace quenor::http {

using nlohmann::json;

namespace {
const char* kJsonType = "application/json; charset=utf-8";
// An unset details or hint is sent as JSON null, not as "".
json nullable(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }
}  // namespace

// Refused and BadRequest both become 400; they stay separate kinds only for the code that raises
// them.
int status_for(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::BadRequest: return 400;
        case ErrorKind::Refused: return 400;
        case ErrorKind::Forbidden: return 403;
        case ErrorKind::NotFound: return 404;
        case ErrorKind::Unauthorized: return 401;
        case ErrorKind::TooLarge: return 413;
        case ErrorKind::Internal: return 500;
    }
    // Reached only for a value outside the listed kinds, which then answers as a server error.
    return 500;
}

void send_json(Response& res, int status, const json& body) {
    res.status = status;
    // dump(-1) writes no indentation, ensure_ascii=false keeps non-ASCII text as raw UTF-8, and
    // error_handler_t::replace puts U+FFFD in place of invalid UTF-8 instead of throwing while
    // serialising.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), kJsonType);
}

void send_rpc_error(Response& res, const ApiError& e) {
    const int status = status_for(e.kind);
    send_json(res, status,
              {{"code", e.code}, {"details", nullable(e.details)}, {"hint", nullable(e.hint)}, {"message", e.message()}});
    // Only a 401 carries the Bearer challenge, and it uses the error's message as its description.
    if (status == 401)
        res.set_header("WWW-Authenticate",
                       "Bearer error=\"invalid_token\", error_description=\"" + e.message() + "\"");
    // Every database function error names its code in Proxy-Status, whatever the status.
    res.set_header("Proxy-Status", "PostgREST; error=" + e.code);
}

void send_auth_error(const Request& req, Response& res, const auth::AuthError& e) {
    // The presence of the version header alone chooses the shape, and the answer echoes that
    // version back.
    if (req.has_header("X-Supabase-Api-Version")) {
        send_json(res, e.status, {{"code", e.error_code}, {"message", e.msg}});
        res.set_header("X-Supabase-Api-Version", req.header("X-Supabase-Api-Version"));
    } else {
        // Here "code" is the numeric status and the text code moves to "error_code".
        send_json(res, e.status, {{"code", e.status}, {"error_code", e.error_code}, {"msg", e.msg}});
    }
    // Set in both shapes, so a client can read the code without parsing the body.
    res.set_header("x-sb-error-code", e.error_code);
}

void send_function_gateway_error(Response& res, int status, const json& code, const std::string& message) {
    send_json(res, status, {{"code", code}, {"message", message}});
    // Only a text code is copied to the header; a numeric or null code leaves it out, and
    // get<std::string> would throw on a non-string.
    if (code.is_string()) res.set_header("sb-error-code", code.get<std::string>());
}

void send_function_error(Response& res, const ApiError& e) {
    send_json(res, status_for(e.kind), {{"error", e.message()}, {"code", e.code}});
}

void send_storage_error(Response& res, int status, const std::string& code, const std::string& error,
                        const std::string& message) {
    // statusCode is the status written as text: 404 goes out as "404".
    send_json(res, status, {{"statusCode", std::to_string(status)}, {"code", code}, {"error", error}, {"message", message}});
}

bool check_api_key(const Request& req, Response& res, const std::string& expected) {
    std::string key = req.header("apikey");
    // The header wins; the apikey query parameter is read only when the header is empty or absent.
    if (key.empty() && req.has_param("apikey")) key = req.param("apikey");
    if (key.empty()) {
        send_json(res, 401, {{"message", text::kNoApiKey}, {"hint", text::kNoApiKeyHint}});
        return false;
    }
    // A missing key and a wrong key are both 401 but carry different messages and hints.
    if (!crypto::equal_constant_time(key, expected)) {
        send_json(res, 401, {{"message", text::kInvalidApiKey}, {"hint", text::kInvalidApiKeyHint}});
        return false;
    }
    return true;
}

void add_cors_headers(Response& res) {
    // Expose-Headers lets browser scripts read these response headers, which a cross-origin
    // response would otherwise hide.
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_header("Access-Control-Expose-Headers",
                   "Content-Range, Content-Disposition, X-Supabase-Api-Version, x-sb-error-code");
}

void answer_preflight(const Request& req, Response& res) {
    res.status = 200;
    // When the browser lists the headers it wants, that list is echoed as-is; otherwise the fixed
    // list below is allowed.
    const std::string asked = req.header("Access-Control-Request-Headers");
    res.set_header("Access-Control-Allow-Headers",
                   asked.empty() ? "authorization, x-client-info, apikey, content-type, accept, x-file-name, "
                                   "x-supabase-api-version, x-retry-count, prefer, range, content-profile, accept-profile"
                                 : asked);
    res.set_header("Access-Control-Allow-Methods", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
    // How long a browser may reuse this answer for the same origin and path. Chromium caps it at
    // two hours (Firefox at a day); it does so only for requests not made with cache mode
    // "no-store", which the client's database calls therefore do not use.
    res.set_header("Access-Control-Max-Age", "86400");
    // Private-network permission is granted only when the preflight asks for it.
    if (req.header("Access-Control-Request-Private-Network") == "true")
        res.set_header("Access-Control-Allow-Private-Network", "true");
    // rfind(prefix, 0) == 0 is a prefix test; only server-function preflights get the body "ok",
    // and all others answer 200 with no body.
    if (req.path.rfind("/functions/v1/", 0) == 0) res.set_content("ok", "text/plain");
}

}  // namespace quenor::http
