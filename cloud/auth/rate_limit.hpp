// Token-bucket rate limits per key (client address, e-mail), kept in the database so that every
// instance of the service draws from the same buckets.
#pragma once

#include <string>

#include "store/db.hpp"

namespace quenor::auth {

class RateLimiter {
public:
    // `per_5min` requests per five minutes on average, bursts of up to `burst`. `kind` keeps the
    // keys of different limits apart ("ip", "email").
    RateLimiter(std::string kind, int per_5min, int burst)
        : kind_(std::move(kind)), rate_per_s_(per_5min / 300.0), burst_(burst) {}
    // Takes one request from the key's bucket; false when the bucket is empty. `now_s` is wall
    // time in seconds (instances share it, unlike a monotonic clock).
    bool take(store::Tx& tx, const std::string& key, double now_s) const;

    static constexpr std::size_t kMaxKeys = 100000;

private:
    std::string kind_;
    double rate_per_s_;
    double burst_;
};

}  // namespace quenor::auth
