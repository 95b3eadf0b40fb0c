// The service's counters for GET /metrics (the Prometheus text format). Every layer counts here:
// the transport its requests, the store its pool waits and transaction retries, the ledger its
// movements, sign-in its refusals. Counting is a few relaxed atomic additions, never a lock, so
// it costs nothing a request would notice. Labels stay few-valued: a function name from the
// registry (any other name counts as "other"), a status class, a refusal's code, an operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quenor::metrics {

// The names requests are counted under: the registry's functions and the fixed routes. Called
// once, before the service answers its first request; a name not given here counts as "other".
void set_function_names(const std::vector<std::string>& names);

// One answered request: its function (see set_function_names), its status, and the time from the
// end of its head or body to its answer.
void request_answered(std::string_view function, int status, double seconds);

// A thread found every pooled database connection busy and waited `seconds` for one.
void pool_waited(double seconds);
// A transaction was run again after the engine refused it (a concurrent one, a lost connection).
void transaction_retried();
// A stock movement was committed (counted after its transaction's commit, never twice).
void stock_movement_recorded(std::string_view operation);
// A sign-in, refresh or verification was refused; `code` is the answer's error_code.
void sign_in_refused(std::string_view code);

// What the transport holds right now, read when the page is written.
struct Gauges {
    std::size_t connections_open = 0;
    std::size_t connections_refused = 0;  // since start, at the connection cap
    std::size_t body_bytes_in_flight = 0;
    std::size_t body_bytes_budget = 0;
    std::uint64_t tls_handshakes_failed = 0;  // since start (HTTPS only)
};

// The whole page in the Prometheus text format (version 0.0.4).
std::string render(const Gauges& gauges);

}  // namespace quenor::metrics
