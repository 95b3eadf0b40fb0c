// The two rules every request body meets besides its route's size limit: one budget for all the
// bodies held at once, and a pace below which a body is cut. Together they keep what strangers
// can make the service hold small: a body is read only after its key and token have passed (see
// Connection), only within the budget, and only while it keeps moving.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace quenor::http {

// All request bodies held at once stay within `limit` bytes (max_body_bytes_in_flight). A body
// takes its share when its head declares its length, or grows it as chunks arrive, and gives it
// back once its route has answered. A body that does not fit is refused at once (503), never
// queued: waiting would hold the connection and the caller to no purpose.
class BodyBudget {
public:
    explicit BodyBudget(std::size_t limit) : limit_(limit) {}
    BodyBudget(const BodyBudget&) = delete;
    BodyBudget& operator=(const BodyBudget&) = delete;

    std::size_t held() const { return held_.load(); }
    std::size_t limit() const { return limit_; }

    // One body's share; given back when released or destroyed.
    class Share {
    public:
        Share() = default;
        explicit Share(BodyBudget& budget) : budget_(&budget) {}
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;
        ~Share() { release(); }
        // Makes the share `bytes` large (never smaller); false, and unchanged, when that does not fit.
        bool grow_to(std::size_t bytes);
        void release();
        std::size_t bytes() const { return bytes_; }

    private:
        BodyBudget* budget_ = nullptr;
        std::size_t bytes_ = 0;
    };

private:
    bool take(std::size_t bytes);
    void give(std::size_t bytes);

    const std::size_t limit_;
    std::atomic<std::size_t> held_{0};
};

// A body must keep moving: within each window (limits::kBodyPaceWindow) at least the minimum
// rate times the window must arrive, or the rest of the body when that is less. A sender below
// it is cut (408), so a trickle cannot keep its share of the budget for the whole body deadline.
// The connection arms a timer for deadline() and tells arrived() of every read.
class BodyPace {
public:
    using Clock = std::chrono::steady_clock;

    BodyPace(std::size_t bytes_per_s, std::chrono::seconds window) : bytes_per_s_(bytes_per_s), window_(window) {}
    // A body starts: `remaining` is its declared length, or nothing for chunked bodies.
    void start(Clock::time_point now, std::optional<std::uint64_t> remaining);
    void arrived(std::size_t bytes, Clock::time_point now);
    // When the current window's share must have arrived; never, when no rate is set.
    Clock::time_point deadline() const;
    bool enforced() const { return bytes_per_s_ > 0; }

private:
    std::uint64_t needed() const;

    std::size_t bytes_per_s_;
    std::chrono::seconds window_;
    Clock::time_point window_start_{};
    std::uint64_t got_ = 0;                   // in the current window
    std::optional<std::uint64_t> remaining_;  // of a body of declared length
};

}  // namespace quenor::http
