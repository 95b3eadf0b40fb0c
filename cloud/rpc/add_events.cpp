#include "rpc/add_events.hpp"

#include "domain/shipments/add_events.hpp"

namespace quenor::rpc {

namespace {

// What is kept of an add's answer: all of it but the lines other devices had changed by then,
// which are stale by the time a resend comes. Marked incomplete, they make the page read the
// draft again, as it does whenever an answer cannot bridge the gap to what it shows.
json kept_answer(json answer) {
    if (answer.is_object() && answer.contains("changes")) {
        answer["changes"] = json::array();
        answer["changes_complete"] = false;
    }
    return answer;
}

}  // namespace

json add_once(Call& call, const Handler& add) {
    const auto event_id = call.filter(kEventIdParam.name);
    if (!event_id) return add(call);
    if (auto first = domain::recorded_add(call.tx, call.actor, *event_id)) return json::parse(*first);
    json answer = add(call);
    domain::record_add(call.tx, call.actor, *event_id, call.fn.name, kept_answer(answer).dump());
    return answer;
}

}  // namespace quenor::rpc
