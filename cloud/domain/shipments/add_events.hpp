// Adds to a shared draft sent with an event id, recorded once. A device makes the id when the
// person scans (or presses ADD) and sends it again, unchanged, when no answer came back: the
// cloud may have added the piece and only the answer was lost. The first answer is kept with the
// event, so a resend is answered with it and adds nothing, on either engine and whichever
// instance it reaches. Used by the production scan and manual add and the sample add and scan.
#pragma once

#include <optional>
#include <string>

#include "domain/identity/identity.hpp"
#include "store/db.hpp"

namespace quenor::domain {

/// The first answer recorded for `event_id`, as JSON text, or nullopt when the event is new.
/// An event recorded by another account, or for another buyer, is refused (its answer is not
/// this caller's to see).
std::optional<std::string> recorded_add(store::Tx& tx, const Actor& actor, const std::string& event_id);

/// Records the first answer of a new event (`function` is the database function that made it).
void record_add(store::Tx& tx, const Actor& actor, const std::string& event_id, const std::string& function,
                const std::string& answer);

}  // namespace quenor::domain
