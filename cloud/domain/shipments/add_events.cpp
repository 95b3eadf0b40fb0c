#include "domain/shipments/add_events.hpp"

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "domain/shipments/shipment_messages.hpp"

namespace quenor::domain {

std::optional<std::string> recorded_add(store::Tx& tx, const Actor& actor, const std::string& event_id) {
    auto first = tx.query_one("SELECT client_id, user_id, answer FROM add_events WHERE event_id = ?1", {event_id});
    if (!first) return std::nullopt;
    // As for the stock ledger's scan events: an id is its sender's, for the buyer it was sent for.
    if (first->text("user_id") != actor.user_id || first->text("client_id") != actor.client_id)
        throw refused(msg::kEventIdTaken, {{"event_id", event_id}});
    return first->text("answer");
}

void record_add(store::Tx& tx, const Actor& actor, const std::string& event_id, const std::string& function,
                const std::string& answer) {
    // A copy of the event recorded by a concurrent call since this one looked (a locking write
    // does not see it, on PostgreSQL) runs this call again, which then answers that first add.
    if (tx.exec("INSERT INTO add_events(event_id, client_id, user_id, function, answer, recorded_at)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT DO NOTHING",
                {event_id, actor.client_id, actor.user_id, function, answer, now_iso()}) == 0)
        throw store::TransientError("add event " + event_id + " was recorded by a concurrent call");
}

}  // namespace quenor::domain
