// Time as the service writes it: epoch seconds for token arithmetic, UTC ISO-8601 text for records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quenor {

std::int64_t now_epoch();                          // whole seconds
std::string now_iso();                             // "2026-09-18T10:11:12.345Z"
std::string iso_from_epoch(std::int64_t seconds);  // "2026-09-18T10:11:12.000Z"
std::string iso_from_epoch_ms(std::int64_t ms);    // "2026-09-18T10:11:12.345Z"
// Milliseconds since the epoch of a time written exactly as now_iso() writes it; nullopt otherwise.
std::optional<std::int64_t> epoch_ms_from_iso(const std::string& text);
std::string http_date(std::int64_t seconds);  // "Fri, 18 Sep 2026 10:11:12 GMT"

}  // namespace quenor
