/*
 * Keeps one token bucket per kind-and-key row in rate_limit_buckets, and refills it lazily from
 * the elapsed wall time whenever take reads it.
 */
#include "auth/rate_limit.hpp"

#include <algorithm>
#include <random>

namespace quenor::auth {

bool RateLimiter::take(store::Tx& tx, const std::string& key, double now_s) const {
    const std::string id = kind_ + ":" + key;
    // Now and then forget the buckets of this kind that have filled up again (any instance may).
    thread_local std::mt19937 random{std::random_device{}()};
    if (random() % 256 == 0)
        tx.exec("DELETE FROM rate_limit_buckets WHERE at < ?1 AND substr(key, 1, ?2) = ?3",
                {now_s - burst_ / rate_per_s_, static_cast<std::int64_t>(kind_.size() + 1), kind_ + ":"});
    double tokens = burst_;
    if (auto b = tx.query_one("SELECT tokens, at FROM rate_limit_buckets WHERE key = ?1", {id}))
        tokens = std::min(burst_, b->real("tokens") + std::max(0.0, now_s - b->real("at")) * rate_per_s_);
    const bool allowed = tokens >= 1.0;
    if (allowed) tokens -= 1.0;
    tx.exec(
        "INSERT INTO rate_limit_buckets(key, tokens, at) VALUES (?1, ?2, ?3)"
        " ON CONFLICT(key) DO UPDATE SET tokens = excluded.tokens, at = excluded.at",
        {id, tokens, now_s});
    return allowed;
}

}  // namespace quenor::auth
