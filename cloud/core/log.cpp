#include "core/log.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "core/clock.hpp"

namespace quenor::log {

namespace {
std::atomic<bool> enabled{true};
std::mutex out;
}  // namespace

void set_enabled(bool on) { enabled = on; }

void event(const char* level, const char* what, nlohmann::json fields) {
    if (!enabled) return;
    nlohmann::json line = {{"ts", now_iso()}, {"level", level}, {"event", what}};
    for (auto& [k, v] : fields.items()) line[k] = v;
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::lock_guard<std::mutex> lock(out);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace quenor::log
