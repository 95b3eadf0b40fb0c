/*
 * Keeps the service's counters in process-wide atomics and writes them out as one text page.
 * Request counts go through a function table that set_function_names swaps in whole and that is
 * read with acquire loads, so request_answered finds a name's FunctionStats without a lock; names
 * not in the table land on its "other" entry. Refusal codes and stock operations go into
 * LabelledCounter instances, which take a mutex only to claim a new slot. render reads every
 * counter with relaxed loads and formats each family through header and sample, so the page is a
 * snapshot of values that may still move while it is written.
 */
#include "core/metrics.hpp"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace quenor::metrics {

namespace {

using Count = std::atomic<std::uint64_t>;

// Relaxed order is enough here: each counter is read on its own, and no other memory is published
// through it.
void add(Count& c, std::uint64_t n = 1) { c.fetch_add(n, std::memory_order_relaxed); }
std::uint64_t read(const Count& c) { return c.load(std::memory_order_relaxed); }

// Upper bounds of the latency buckets, in seconds: from a cached page to a slow export.
constexpr std::array<double, 13> kBounds = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

// A histogram of seconds. Each bucket counts its own observations; the page adds them up.
struct Histogram {
    // Bucket i counts values in (kBounds[i-1], kBounds[i]], with bucket 0 starting below zero;
    // index 13 holds everything above 10 s.
    std::array<Count, kBounds.size() + 1> buckets{};  // the last one is +Inf
    // Kept as whole nanoseconds so the total can be an atomic integer; render divides by 1e9 to
    // get seconds.
    Count sum_ns{0};
    Count count{0};

    void observe(double seconds) {
        // Finds the first bound the value does not exceed. 0.003 s passes 0.001 and 0.0025 and
        // stops at index 2 (0.005). 12 s passes all 13 bounds and lands at index 13, the +Inf
        // bucket. A negative value lands in bucket 0.
        std::size_t i = 0;
        while (i < kBounds.size() && seconds > kBounds[i]) ++i;
        add(buckets[i]);
        // A negative duration adds nothing to the sum but is still counted.
        add(sum_ns, static_cast<std::uint64_t>(std::max(0.0, seconds) * 1e9));
        add(count);
    }
};

// The requests of one function: by status class (1xx..5xx), and their latency.
struct FunctionStats {
    std::string name;
    // by_class[0] holds 1xx, up to by_class[4] for 5xx.
    std::array<Count, 5> by_class{};
    Histogram latency;
};

// The function names, fixed once the routes are built; looked up without a lock afterwards.
struct FunctionTable {
    std::vector<std::unique_ptr<FunctionStats>> stats;
    // Keys view the name stored inside each heap-held FunctionStats, and unique_ptr keeps that
    // string in place, so the keys stay valid as the vector grows.
    std::unordered_map<std::string_view, FunctionStats*> by_name;
    // Target for any function name that is not in by_name.
    FunctionStats* other = nullptr;
};

FunctionTable* make_table(const std::vector<std::string>& names) {
    auto* t = new FunctionTable;
    // Returns the existing entry for a repeated name, so duplicates in names, and an "other"
    // passed in by the caller, share one FunctionStats.
    auto add_name = [t](const std::string& name) {
        if (t->by_name.count(name)) return t->by_name.at(name);
        t->stats.push_back(std::make_unique<FunctionStats>());
        t->stats.back()->name = name;
        FunctionStats* s = t->stats.back().get();
        t->by_name.emplace(s->name, s);
        return s;
    };
    for (const auto& n : names) add_name(n);
    // Added after the given names, so it is the last entry unless names already held "other".
    t->other = add_name("other");
    return t;
}

// Until set_function_names runs, the table holds only "other", so every request is counted there.
std::atomic<FunctionTable*> g_functions{make_table({})};

// A counter by one label whose values come from the code (refusal codes, operations): a few
// dozen slots found by a scan without a lock; a value beyond them counts as "other".
class LabelledCounter {
public:
    void add_one(std::string_view label) {
        // A label of 64 bytes or more is counted as "other".
        if (label.size() >= kLabelBytes) label = "other";
        for (;;) {
            // The acquire load pairs with the release store below, so every slot under used has
            // its label written before it is scanned.
            const std::size_t used = used_.load(std::memory_order_acquire);
            for (std::size_t i = 0; i < used; ++i)
                if (slots_[i].label == label) return add(slots_[i].value);
            // The last slot is kept for "other": a new value there (or when full) counts as that.
            if (used >= slots_.size() - 1 && label != "other") {
                label = "other";
                continue;
            }
            if (used == slots_.size()) return;  // cannot happen: "other" holds the last slot
            // Only claiming a new slot takes the lock. The count is checked again under it, and
            // the scan repeats if it moved, so two threads cannot claim the same slot or add one
            // label twice.
            std::lock_guard lock(m_);
            if (used_.load(std::memory_order_relaxed) != used) continue;  // another thread added one
            Slot& s = slots_[used];
            s.label = label;
            add(s.value);
            // Published only after the slot's label and first count are set.
            used_.store(used + 1, std::memory_order_release);
            return;
        }
    }

    template <class F>
    void each(F&& f) const {
        // Sees only the slots published by the time of this load; a slot claimed later appears on
        // the next page.
        const std::size_t used = used_.load(std::memory_order_acquire);
        for (std::size_t i = 0; i < used; ++i) f(slots_[i].label, read(slots_[i].value));
    }

private:
    static constexpr std::size_t kLabelBytes = 64;
    struct Slot {
        std::string label;
        Count value{0};
    };
    // At most 47 labels other than "other" get a slot of their own. Once 47 slots are used, a new
    // label is turned into "other", so "other" can still be added.
    std::array<Slot, 48> slots_{};
    std::atomic<std::size_t> used_{0};
    std::mutex m_;
};

Count g_pool_waits{0};
Count g_pool_wait_ns{0};
Count g_retries{0};
LabelledCounter g_movements;
LabelledCounter g_sign_in_refusals;

// ---- writing the page ---------------------------------------------------------------------------
std::string label_value(std::string_view v) {
    // Escapes backslash, double quote and newline as the text format's label values need: a"b
    // becomes a\"b, and a line break becomes \n.
    std::string out;
    for (char c : v) {
        if (c == '\\' || c == '"') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

std::string number(double v) {
    char buf[32];
    // %.9g drops trailing zeros and keeps up to nine significant digits: 0.0025 prints as 0.0025
    // and 1 as 1, which is how the le labels are spelled.
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

void header(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

void sample(std::string& out, const std::string& name, const std::string& labels, const std::string& value) {
    out += name;
    // Empty labels give a bare metric name, as the gauges in render use.
    if (!labels.empty()) out += "{" + labels + "}";
    out += ' ';
    out += value;
    out += '\n';
}

void write_requests(std::string& out) {
    const FunctionTable& t = *g_functions.load(std::memory_order_acquire);
    static const char* const kClasses[] = {"1xx", "2xx", "3xx", "4xx", "5xx"};
    header(out, "quenor_http_requests_total", "counter", "Requests answered, by function and status class.");
    // Status classes with a count of zero get no line.
    for (const auto& s : t.stats)
        for (std::size_t c = 0; c < s->by_class.size(); ++c)
            if (const auto n = read(s->by_class[c]))
                sample(out, "quenor_http_requests_total",
                       "function=\"" + label_value(s->name) + "\",status=\"" + kClasses[c] + "\"", std::to_string(n));
    header(out, "quenor_http_request_duration_seconds", "histogram",
           "Time from the end of a request (its head, or its body) to its answer, by function.");
    for (const auto& s : t.stats) {
        const std::uint64_t count = read(s->latency.count);
        // A function with no observations writes no bucket, sum or count lines.
        if (count == 0) continue;
        const std::string fn = "function=\"" + label_value(s->name) + "\"";
        std::uint64_t cumulative = 0;
        for (std::size_t i = 0; i < s->latency.buckets.size(); ++i) {
            // Buckets are stored one by one, but the format wants running totals: stored counts 2,
            // 3, 0 are written as le 0.001 → 2, le 0.0025 → 5, le 0.005 → 5.
            cumulative += read(s->latency.buckets[i]);
            const std::string le = i < kBounds.size() ? number(kBounds[i]) : "+Inf";
            sample(out, "quenor_http_request_duration_seconds_bucket", fn + ",le=\"" + le + "\"",
                   std::to_string(cumulative));
        }
        sample(out, "quenor_http_request_duration_seconds_sum", fn, number(read(s->latency.sum_ns) / 1e9));
        sample(out, "quenor_http_request_duration_seconds_count", fn, std::to_string(count));
    }
}

// The header is written even when no value has been counted, so the family always appears on the
// page.
void write_labelled(std::string& out, const char* name, const char* label, const char* help, const LabelledCounter& c) {
    header(out, name, "counter", help);
    c.each([&](const std::string& value, std::uint64_t n) {
        sample(out, name, std::string(label) + "=\"" + label_value(value) + "\"", std::to_string(n));
    });
}

}  // namespace

void set_function_names(const std::vector<std::string>& names) {
    // The previous table is kept: a request counted a moment ago may still be writing into it.
    g_functions.store(make_table(names), std::memory_order_release);
}

void request_answered(std::string_view function, int status, double seconds) {
    // The acquire load pairs with the release store in set_function_names, so a newly set table is
    // seen whole.
    const FunctionTable& t = *g_functions.load(std::memory_order_acquire);
    const auto found = t.by_name.find(function);
    FunctionStats& s = found == t.by_name.end() ? *t.other : *found->second;
    // Status 204 gives class 2 and by_class[1]. A status outside 100..599 counts under no class
    // but still adds its latency.
    const int cls = status / 100;
    if (cls >= 1 && cls <= 5) add(s.by_class[static_cast<std::size_t>(cls - 1)]);
    s.latency.observe(seconds);
}

void pool_waited(double seconds) {
    add(g_pool_waits);
    // Stored as summed nanoseconds, like the histogram; render turns it back into seconds.
    add(g_pool_wait_ns, static_cast<std::uint64_t>(std::max(0.0, seconds) * 1e9));
}

void transaction_retried() { add(g_retries); }

void stock_movement_recorded(std::string_view operation) { g_movements.add_one(operation); }

void sign_in_refused(std::string_view code) { g_sign_in_refusals.add_one(code); }

std::string render(const Gauges& g) {
    std::string out;
    // Reserves 16 KiB up front so the many small appends rarely reallocate.
    out.reserve(16 * 1024);
    write_requests(out);
    // These values come from the caller's snapshot; the database and ledger counters below come
    // from the globals in this file.
    header(out, "quenor_http_connections_open", "gauge", "Client connections open now.");
    sample(out, "quenor_http_connections_open", "", std::to_string(g.connections_open));
    header(out, "quenor_http_connections_refused_total", "counter", "Connections refused at the connection cap.");
    sample(out, "quenor_http_connections_refused_total", "", std::to_string(g.connections_refused));
    header(out, "quenor_http_body_bytes_in_flight", "gauge", "Request body bytes held now.");
    sample(out, "quenor_http_body_bytes_in_flight", "", std::to_string(g.body_bytes_in_flight));
    header(out, "quenor_http_body_bytes_budget", "gauge", "The most request body bytes held at once.");
    sample(out, "quenor_http_body_bytes_budget", "", std::to_string(g.body_bytes_budget));
    header(out, "quenor_tls_handshakes_failed_total", "counter", "TLS handshakes that failed or were cut.");
    sample(out, "quenor_tls_handshakes_failed_total", "", std::to_string(g.tls_handshakes_failed));
    header(out, "quenor_db_pool_waits_total", "counter", "Times a request waited for a pooled database connection.");
    sample(out, "quenor_db_pool_waits_total", "", std::to_string(read(g_pool_waits)));
    header(out, "quenor_db_pool_wait_seconds_total", "counter", "Time spent waiting for pooled database connections.");
    sample(out, "quenor_db_pool_wait_seconds_total", "", number(read(g_pool_wait_ns) / 1e9));
    header(out, "quenor_db_transaction_retries_total", "counter",
           "Transactions run again after the database refused them (a concurrent one, a lost connection).");
    sample(out, "quenor_db_transaction_retries_total", "", std::to_string(read(g_retries)));
    write_labelled(out, "quenor_stock_movements_total", "operation", "Stock movements committed, by operation.",
                   g_movements);
    write_labelled(out, "quenor_sign_in_refusals_total", "code",
                   "Sign-ins, refreshes and verifications refused, by code.", g_sign_in_refusals);
    return out;
}

}  // namespace quenor::metrics
