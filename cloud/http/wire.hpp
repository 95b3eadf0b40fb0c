// The hosted wire shapes, written in one place: status per error kind, the PostgREST error body
// of database functions, the sign-in error shapes, the gateway's key errors, the server-function
// and storage bodies, and CORS.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "auth/service.hpp"
#include "core/api_error.hpp"
#include "http/message.hpp"
#include "http/texts.hpp"

namespace quenor::http {

int status_for(ErrorKind kind);

void send_json(Response& res, int status, const nlohmann::json& body);

// {code, details, hint, message}; 401 also carries WWW-Authenticate.
void send_rpc_error(Response& res, const ApiError& e);

// Sign-in errors: {"code":<status>,"error_code":..,"msg":..} by default, or
// {"code":<error_code>,"message":..} when the request names an API version.
void send_auth_error(const Request& req, Response& res, const auth::AuthError& e);

// Server functions: gateway failures use {code, message}; the function's own refusals {"error": ...}.
void send_function_gateway_error(Response& res, int status, const nlohmann::json& code, const std::string& message);
void send_function_error(Response& res, const ApiError& e);

// Storage failures: {"statusCode":"<status>","code":..,"error":..,"message":..}.
void send_storage_error(Response& res, int status, const std::string& code, const std::string& error,
                        const std::string& message);

// The `apikey` check of the gateway. Returns false after writing the 401 answer.
bool check_api_key(const Request& req, Response& res, const std::string& expected);

// CORS: every response allows any origin; a preflight echoes the requested headers.
void add_cors_headers(Response& res);
void answer_preflight(const Request& req, Response& res);

}  // namespace quenor::http
