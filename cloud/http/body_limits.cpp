/*
 * Keeps two limits on request bodies: one byte budget shared by all bodies and a minimum pace for
 * each body. take and give move a single atomic count that never passes the fixed limit. A Share
 * holds one body's part of that count and returns it on release. BodyPace counts bytes in each
 * window and starts a new window once that window's quota has arrived.
 */
#include "http/body_limits.hpp"

#include <algorithm>

namespace quenor::http {

bool BodyBudget::take(std::size_t bytes) {
    std::size_t now = held_.load();
    do {
        // Testing bytes against limit_ first keeps the subtraction from wrapping. With limit 100
        // and 70 held, taking 40 fails because 70 > 60. A failed exchange reloads now, so the
        // check runs again against the new value.
        if (bytes > limit_ || now > limit_ - bytes) return false;
    } while (!held_.compare_exchange_weak(now, now + bytes));
    return true;
}

void BodyBudget::give(std::size_t bytes) { held_.fetch_sub(bytes); }

bool BodyBudget::Share::grow_to(std::size_t bytes) {
    if (!budget_ || bytes <= bytes_) return true;
    // Only the growth is taken: a share of 10 growing to 25 takes 15.
    if (!budget_->take(bytes - bytes_)) return false;
    bytes_ = bytes;
    return true;
}

void BodyBudget::Share::release() {
    if (budget_ && bytes_) budget_->give(bytes_);
    bytes_ = 0;
}

void BodyPace::start(Clock::time_point now, std::optional<std::uint64_t> remaining) {
    window_start_ = now;
    got_ = 0;
    remaining_ = remaining;
}

std::uint64_t BodyPace::needed() const {
    const std::uint64_t per_window =
        static_cast<std::uint64_t>(bytes_per_s_) * static_cast<std::uint64_t>(window_.count());
    return remaining_ ? std::min(per_window, *remaining_) : per_window;
}

void BodyPace::arrived(std::size_t bytes, Clock::time_point now) {
    got_ += bytes;
    // The quota is checked before remaining_ shrinks. With 500 bytes left and 1000 per window, 500
    // is needed.
    const bool met = got_ >= needed();
    if (remaining_) *remaining_ -= std::min<std::uint64_t>(*remaining_, bytes);
    if (met) {  // this window's share is in: the next one starts now
        window_start_ = now;
        got_ = 0;
    }
}

BodyPace::Clock::time_point BodyPace::deadline() const {
    return enforced() ? window_start_ + window_ : Clock::time_point::max();
}

}  // namespace quenor::http
