// Structured log: one JSON object per line on standard error. Never pass bodies, tokens,
// passwords or keys to it.
#pragma once

#include <nlohmann/json.hpp>

namespace quenor::log {

void event(const char* level, const char* what, nlohmann::json fields = nlohmann::json::object());
inline void info(const char* what, nlohmann::json f = nlohmann::json::object()) { event("info", what, std::move(f)); }
inline void warn(const char* what, nlohmann::json f = nlohmann::json::object()) { event("warn", what, std::move(f)); }
inline void error(const char* what, nlohmann::json f = nlohmann::json::object()) { event("error", what, std::move(f)); }
void set_enabled(bool on);  // the CLI's one-shot commands keep standard error quiet

}  // namespace quenor::log
