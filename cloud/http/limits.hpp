// The transport's limits: what one request head may hold and how long each phase may take.
// Body limits are per route (Routes::plan).
#pragma once

#include <chrono>
#include <cstddef>

namespace quenor::http::limits {

inline constexpr std::size_t kHeadBytes = 64 * 1024;  // request line and header fields together
inline constexpr std::size_t kLineBytes = 8 * 1024;   // one header field, or the request target
inline constexpr std::size_t kHeaderFields = 100;
inline constexpr std::chrono::seconds kHeadDeadline{10};  // from the first byte of a request to the end of its head
inline constexpr std::chrono::seconds kBodyDeadline{60};  // from the end of the head to the end of the body
inline constexpr std::chrono::seconds kIdle{30};          // a kept-alive connection waiting for its next request
inline constexpr std::chrono::seconds kWriteBase{30};     // to write an answer, plus one second per 32 KB
inline constexpr std::size_t kKeepAliveMax = 100000;      // requests on one connection
// After an answer that closes the connection, what the client still sends is read and dropped
// (never kept) for a short while: a client that writes its whole body before reading would
// otherwise meet a reset and lose the answer.
inline constexpr std::size_t kDrainBytes = 32 * 1024 * 1024;
inline constexpr std::chrono::seconds kDrain{2};

}  // namespace quenor::http::limits
