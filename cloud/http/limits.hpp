// The transport's limits: what one request head may hold and how long each phase may take.
// Body limits are per route (Routes::plan); the budget for bodies in flight and their minimum pace
// are settings (max_body_bytes_in_flight, min_body_bytes_per_s; http/body_limits.hpp).
#pragma once

#include <chrono>
#include <cstddef>

namespace quenor::http::limits {

inline constexpr std::size_t kHeadBytes = 64 * 1024;  // request line and header fields together
inline constexpr std::size_t kLineBytes = 8 * 1024;   // one header field, or the request target
inline constexpr std::size_t kHeaderFields = 100;
inline constexpr std::chrono::seconds kHeadDeadline{10};  // from the first byte of a request to the end of its head
inline constexpr std::chrono::seconds kBodyDeadline{60};  // from the end of the head to the end of the body
inline constexpr std::chrono::seconds kBodyPaceWindow{10};  // a body's minimum pace is averaged over this
inline constexpr std::chrono::seconds kIdle{30};          // a kept-alive connection waiting for its next request
inline constexpr std::chrono::seconds kWriteBase{30};     // to write an answer, plus one second per 32 KB
inline constexpr std::size_t kKeepAliveMax = 100000;      // requests on one connection
// After an answer that closes the connection, what the client still sends is read and dropped
// (never kept) for a short while: a client that writes its whole body before reading would
// otherwise meet a reset and lose the answer.
inline constexpr std::size_t kDrainBytes = 32 * 1024 * 1024;
inline constexpr std::chrono::seconds kDrain{2};

// Descriptors the connection cap leaves free (the cap is the smaller of max_connections and the
// descriptor limit less these): for the service itself (database files and connections, the
// log, the event loop), for callers being refused at the cap (each answered 503 and given the
// drain above), and one spare that is let go for a moment to answer a caller when the process
// has run out all the same. Beyond the refusal slots a caller is answered and closed at once.
inline constexpr std::size_t kServiceDescriptors = 128;
inline constexpr std::size_t kRefusalSlots = 32;
inline constexpr std::size_t kReservedDescriptors = kServiceDescriptors + kRefusalSlots + 1;

}  // namespace quenor::http::limits
