/*
 * Turns the system clock and epoch counts into the UTC text stamps the records hold, and parses
 * such stamps back. Every formatter goes through format_iso, and epoch_ms_from_iso accepts a text
 * only if formatting its result gives the same text back.
 */
#include "core/clock.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace quenor {

std::int64_t now_epoch() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

static std::string format_iso(std::int64_t secs, int millis) {
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    // The buffer leaves room for years wider than four digits, which %04d would still print in
    // full.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return buf;
}

std::string now_iso() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return format_iso(ms / 1000, static_cast<int>(ms % 1000));
}

std::string iso_from_epoch(std::int64_t seconds) { return format_iso(seconds, 0); }

std::string iso_from_epoch_ms(std::int64_t ms) {
    // This is floor division, so negative instants keep a millisecond part from 0 to 999: -1 ms
    // gives secs -1 and millis 999, printed as 1969-12-31T23:59:59.999Z.
    const std::int64_t secs = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    return format_iso(secs, static_cast<int>(ms - secs * 1000));
}

std::optional<std::int64_t> epoch_ms_from_iso(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0, used = 0;
    // The length test and %n both require the whole text to be consumed, so trailing characters or
    // missing digits are refused before any date arithmetic.
    if (text.size() != 24 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ%n", &year, &month, &day, &hour, &minute, &second,
                    &millis, &used) != 7 ||
        used != 24)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm does not reject out-of-range fields. It rolls them into a real instant, which is why
    // the round-trip test below is needed.
    const std::int64_t secs = timegm(&tm);
    const std::int64_t ms = secs * 1000 + millis;
    // Only the one spelling of that instant: "2026-02-30" or "24:00" written back differs.
    if (iso_from_epoch_ms(ms) != text) return std::nullopt;
    return ms;
}

std::string http_date(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

}  // namespace quenor
