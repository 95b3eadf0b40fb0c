// The metrics' counters in-process: labels stay few whatever values are counted (the rest add up
// under "other", nothing is lost), unknown function names never become labels, and the latency
// buckets are written cumulatively.
#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "core/metrics.hpp"

namespace quenor {
namespace {

// The value of the sample `key` ("name{labels}") on the page, or -1 when it is not there.
double sample(const std::string& page, const std::string& key) {
    // Scans the page line by line for one that begins with the key and a space, then parses the
    // number after them. A result of -1 means the key is absent, so a count check fails rather
    // than throwing.
    std::istringstream in(page);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + " ", 0) == 0) return std::stod(line.substr(key.size() + 1));
    return -1;
}

// Counts the lines that begin with the prefix: rfind at position 0 is a starts-with test, and the
// bool adds 0 or 1.
int lines_starting(const std::string& page, const std::string& prefix) {
    std::istringstream in(page);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0;
    return n;
}

// 200 distinct codes plus a second refusal for code_0 make 201 refusals. At most 48 label lines
// may carry them; codes without a line of their own must add up under code "other".
TEST(MetricsCounters, ManyLabelValuesStayFewAndLoseNothing) {
    for (int i = 0; i < 200; ++i) metrics::sign_in_refused("code_" + std::to_string(i));
    metrics::sign_in_refused("code_0");
    const std::string page = metrics::render({});
    const int lines = lines_starting(page, "quenor_sign_in_refusals_total{");
    EXPECT_LE(lines, 48);
    EXPECT_EQ(sample(page, R"(quenor_sign_in_refusals_total{code="code_0"})"), 2);
    double total = 0;
    std::istringstream in(page);
    // Adds the value after the last space on every refusal line, named codes and "other" alike.
    // The total must be exactly 201.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("quenor_sign_in_refusals_total{", 0) == 0) total += std::stod(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(total, 201);
    EXPECT_GT(sample(page, R"(quenor_sign_in_refusals_total{code="other"})"), 0);
}

TEST(MetricsCounters, UnknownFunctionsCountAsOtherAndBucketsAreCumulative) {
    // Only registered names become labels. The made-up name is counted under function "other" and
    // is never printed on the page.
    metrics::set_function_names({"quenor_known_fn"});
    metrics::request_answered("quenor_known_fn", 200, 0.0004);
    metrics::request_answered("quenor_known_fn", 201, 0.03);
    metrics::request_answered("quenor_known_fn", 503, 20);
    metrics::request_answered("quenor_made_up_by_a_caller", 404, 0.001);
    const std::string page = metrics::render({});
    // Statuses collapse to their class: 200 and 201 make 2xx = 2, and 503 makes 5xx = 1.
    EXPECT_EQ(sample(page, R"(quenor_http_requests_total{function="quenor_known_fn",status="2xx"})"), 2);
    EXPECT_EQ(sample(page, R"(quenor_http_requests_total{function="quenor_known_fn",status="5xx"})"), 1);
    EXPECT_EQ(sample(page, R"(quenor_http_requests_total{function="other",status="4xx"})"), 1);
    EXPECT_EQ(page.find("quenor_made_up_by_a_caller"), std::string::npos);
    const std::string fn = R"(quenor_http_request_duration_seconds_bucket{function="quenor_known_fn",le=")";
    // Each bucket counts every request at or below its bound. 0.0004 fits 0.001. 0.03 is over
    // 0.025 but fits 0.05, giving 2. 20 is over 10 and reaches only +Inf, giving 3.
    EXPECT_EQ(sample(page, fn + R"(0.001"})"), 1);
    EXPECT_EQ(sample(page, fn + R"(0.025"})"), 1);
    EXPECT_EQ(sample(page, fn + R"(0.05"})"), 2);
    EXPECT_EQ(sample(page, fn + R"(10"})"), 2);
    EXPECT_EQ(sample(page, fn + R"(+Inf"})"), 3);
    EXPECT_EQ(sample(page, R"(quenor_http_request_duration_seconds_count{function="quenor_known_fn"})"), 3);
    // 0.0004 + 0.03 + 20 = 20.0304, compared with a tolerance because the sum is built in floating
    // point.
    EXPECT_NEAR(sample(page, R"(quenor_http_request_duration_seconds_sum{function="quenor_known_fn"})"), 20.0304, 1e-6);
}

}  // namespace
}  // namespace quenor
