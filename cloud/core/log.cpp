#include "core/log.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "core/clock.hpp"

namespace quenor::log {

namespace {

std::atomic<bool> enabled{true};

// Lines are queued by the request threads and written by one writer thread, so no request waits
// on the log file. The writer drains everything before the process exits.
class Writer {
public:
    Writer() : thread_([this] { run(); }) {}
    ~Writer() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stopping_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }
    // The writer is woken only when many lines wait; otherwise it wakes by itself every 50 ms,
    // so a busy server does not pay a thread wake-up per request.
    void push(std::string line) {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(m_);
            lines_.push_back(std::move(line));
            wake = lines_.size() >= 512;
        }
        if (wake) cv_.notify_one();
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            cv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopping_ || lines_.size() >= 512; });
            std::deque<std::string> batch;
            batch.swap(lines_);
            const bool last = stopping_;
            lock.unlock();
            std::string text;
            for (auto& l : batch) text += l;
            if (!text.empty()) {
                std::fwrite(text.data(), 1, text.size(), stderr);
                std::fflush(stderr);
            }
            lock.lock();
            if (last && lines_.empty()) return;
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::string> lines_;
    bool stopping_ = false;
    std::thread thread_;
};

Writer& writer() {
    static Writer w;
    return w;
}

}  // namespace

void set_enabled(bool on) { enabled = on; }

void event(const char* level, const char* what, nlohmann::json fields) {
    if (!enabled) return;
    nlohmann::json line = {{"ts", now_iso()}, {"level", level}, {"event", what}};
    for (auto& [k, v] : fields.items()) line[k] = v;
    writer().push(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace quenor::log
