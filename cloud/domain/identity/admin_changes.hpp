// The audit of company administration: every change to an account, a buyer, a location or the
// style registry writes one row naming who made it (the signed-in owner, or the command line),
// what changed and when. The audit list (audit_trail.hpp) reads these rows with the audited
// records of the other areas.
#pragma once

#include <optional>
#include <string>

#include "store/db.hpp"

namespace quenor::domain {

// Who makes a change: a signed-in account, or nobody when it comes from the command line.
struct ChangedBy {
    std::optional<std::string> user_id;
};

struct AdminChange {
    std::string kind;                      // account | buyer | location | registry
    std::string action;                    // account_added, role_changed, buyer_renamed, styles_imported, ...
    std::optional<std::string> client_id;  // the buyer it concerns, if any
    std::string subject;                   // the e-mail, buyer code or location name changed
    std::string before;
    std::string after;
};

void record_admin_change(store::Tx& tx, const ChangedBy& by, const AdminChange& change);

}  // namespace quenor::domain
