#include "auth/rate_limit.hpp"

#include <algorithm>

namespace quenor::auth {

bool RateLimiter::take(const std::string& key, double now_s) {
    std::lock_guard<std::mutex> lock(m_);
    if (buckets_.size() >= kMaxKeys && !buckets_.count(key)) {
        if (now_s - swept_at_ >= 1.0) {  // forget buckets that have refilled
            swept_at_ = now_s;
            for (auto it = buckets_.begin(); it != buckets_.end();)
                it = (it->second.tokens + (now_s - it->second.at) * rate_per_s_ >= burst_) ? buckets_.erase(it) : std::next(it);
        }
        if (buckets_.size() >= kMaxKeys) buckets_.erase(buckets_.begin());
    }
    auto [it, fresh] = buckets_.try_emplace(key, Bucket{burst_, now_s});
    Bucket& b = it->second;
    b.tokens = std::min(burst_, b.tokens + (now_s - b.at) * rate_per_s_);
    b.at = now_s;
    if (b.tokens < 1.0) return false;
    b.tokens -= 1.0;
    return true;
}

}  // namespace quenor::auth
