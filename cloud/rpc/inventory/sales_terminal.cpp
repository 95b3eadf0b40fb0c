#include "rpc/inventory/sales_terminal.hpp"

#include "domain/catalogue/values.hpp"
#include "domain/inventory/stock_views.hpp"
#include "rpc/inventory/movement_json.hpp"

namespace quenor::rpc {

namespace {

// The location the terminal's own calls would name: the first event's, as sent.
std::optional<std::string> sent_location(const json& events) {
    if (!events.is_array() || events.empty() || !events[0].is_object()) return std::nullopt;
    const json loc = events[0].value("location_id", json(nullptr));
    if (!loc.is_string() || domain::trim(loc.get<std::string>()).empty()) return std::nullopt;
    return domain::trim(loc.get<std::string>());
}

}  // namespace

void add_sales_terminal_view(Call& call, json& answer) {
    const auto day_start = call.filter("p_day_start");
    if (!day_start || !answer.is_array() || answer.empty()) return;
    const auto location = sent_location(call.raw("p_events"));
    const auto f = domain::stock_figures(call.tx, call.actor, day_start, location);
    const auto moved = domain::activity_page(call.tx, call.actor, std::nullopt, std::nullopt, location,
                                             call.integer("p_activity_limit").value_or(80), 0);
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
