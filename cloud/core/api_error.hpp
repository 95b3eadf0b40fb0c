// The one error type of the service. Domain code and handlers throw it; http/wire.cpp is the
// only place that turns it into a status and a body.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/messages.hpp"

namespace quenor {

enum class ErrorKind {
    BadRequest,    // malformed input: JSON, argument types            -> 400
    Refused,       // a business rule says no                          -> 400
    Forbidden,     // the account may not do this, or not for that buyer -> 403
    NotFound,      // unknown function or record                       -> 404
    Unauthorized,  // missing, expired or invalid token                -> 401
    TooLarge,      // request body over the limit                      -> 413
    Internal,      // anything unexpected; nothing was changed         -> 500
};

struct ApiError : std::runtime_error {
    ApiError(ErrorKind kind, std::string code, std::string message, std::string details = {},
             std::string hint = {})
        : std::runtime_error(message), kind(kind), code(std::move(code)), details(std::move(details)),
          hint(std::move(hint)) {}
    ErrorKind kind;
    std::string code;
    std::string details;
    std::string hint;
    std::string message() const { return what(); }
};

using Fields = std::initializer_list<std::pair<std::string_view, std::string>>;

// "{name}" placeholders in a catalogue text replaced by values.
std::string render(const Message& m, Fields fields = {});

inline ApiError error(ErrorKind kind, const Message& m, Fields fields = {}) {
    return ApiError(kind, std::string(m.code), render(m, fields));
}
inline ApiError refused(const Message& m, Fields fields = {}) { return error(ErrorKind::Refused, m, fields); }
inline ApiError bad_request(const Message& m, Fields fields = {}) { return error(ErrorKind::BadRequest, m, fields); }
inline ApiError forbidden(const Message& m = msg::kNotPermitted) { return error(ErrorKind::Forbidden, m); }
inline ApiError not_found(const Message& m, Fields fields = {}) { return error(ErrorKind::NotFound, m, fields); }

}  // namespace quenor
