/*
 * Builds the sales terminal's after-commit view. wants_sales_terminal_view decides from the
 * arguments and answer alone whether the view is needed. add_sales_terminal_view then reads the
 * day's stock figures and the latest movements at the first event's location and sets them under
 * `terminal` on the answer's first record. Both functions read their options only from the first
 * event, through first_event_text.
 */
#include "rpc/inventory/sales_terminal.hpp"

#include "core/text.hpp"
#include "domain/catalogue/values.hpp"
#include "domain/inventory/stock_views.hpp"
#include "rpc/inventory/movement_json.hpp"

namespace quenor::rpc {

namespace {

// A text field of the first event, trimmed; nullopt when missing, blank or not text.
std::optional<std::string> first_event_text(const json& events, const char* name) {
    // Any other shape gives nullopt, so a malformed batch simply gets no view: an event list that
    // is not an array, is empty, or whose first element is not an object.
    if (!events.is_array() || events.empty() || !events[0].is_object()) return std::nullopt;
    const json value = events[0].value(name, json(nullptr));
    if (!value.is_string() || trim(value.get<std::string>()).empty()) return std::nullopt;
    return trim(value.get<std::string>());
}

}  // namespace

bool wants_sales_terminal_view(const json& args, const json& answer) {
    return args.contains("p_events") && first_event_text(args.at("p_events"), "terminal_day_start") &&
           answer.is_array() && !answer.empty();
}

void add_sales_terminal_view(Call& call, json& answer) {
    const json& events = call.raw("p_events");
    const auto day_start = first_event_text(events, "terminal_day_start");
    // Checked again because add runs apart from wanted; an empty answer has no first record to
    // write into.
    if (!day_start || !answer.is_array() || answer.empty()) return;
    // The location the terminal's own calls would name: the event's, as sent.
    const auto location = first_event_text(events, "location_id");
    // A missing or blank location stays nullopt, which the header documents as every location.
    const auto f = domain::stock_figures(call.tx, call.actor, day_start, location);
    const auto moved =
        domain::activity_page(call.tx, call.actor, std::nullopt, std::nullopt, location, kSalesTerminalActivityRows, 0);
    json activity = json::array();
    for (const auto& m : moved) activity.push_back(movement_json(m));
    answer[0]["terminal"] = {{"dashboard",
                              {{"on_hand", f.on_hand},
                               {"received", f.received},
                               {"retail_sold", f.retail_sold},
                               {"online_sold", f.online_sold},
                               {"returns", f.returns}}},
                             {"activity", activity}};
}

}  // namespace quenor::rpc
