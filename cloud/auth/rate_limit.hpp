// Token-bucket rate limits, kept in memory per key (client address, digest of an e-mail).
// Memory is bounded: beyond kMaxKeys buckets the refilled ones are forgotten (at most once a
// second), and if all are still draining an arbitrary one makes room.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quenor::auth {

class RateLimiter {
public:
    // `per_5min` requests per five minutes on average, bursts of up to `burst`.
    RateLimiter(int per_5min, int burst) : rate_per_s_(per_5min / 300.0), burst_(burst) {}
    // Takes one request from the key's bucket; false when the bucket is empty.
    bool take(const std::string& key, double now_s);

    static constexpr std::size_t kMaxKeys = 100000;

private:
    struct Bucket {
        double tokens;
        double at;
    };
    double rate_per_s_;
    double burst_;
    double swept_at_ = -1e18;
    std::mutex m_;
    std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace quenor::auth
