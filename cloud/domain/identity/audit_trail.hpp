// The audit list of the company console: who changed what and when, newest first, in one list
// over every audited record: account, buyer, location and style-registry changes
// (admin_changes), manifest corrections and removals, colour renames and deletions, stock
// adjustments and deletions, fabric quantity corrections, and closed receiving.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace quenor::domain {

// account, buyer, location, registry, correction, delete, stock_adjustment, close.
const std::vector<std::string>& audit_kinds();

struct AuditFilter {
    std::optional<std::string> kind;     // one of audit_kinds(); none: all
    std::optional<std::string> user_id;  // who made the change; none: anyone
    std::optional<std::string> from;     // at or after this time (ISO text); none: any
    std::optional<std::string> to;       // before this time
    std::int64_t offset = 0;
    std::int64_t limit = 100;
};

struct AuditEntry {
    std::string at;
    std::string kind;
    std::string
        action;  // account_added, role_changed, manifest_remove, colour_renamed, stock_delete, shipment_closed, ...
    std::optional<std::string> by_email, by_name;  // none: the command line
    std::optional<std::string> buyer_code, buyer_name;
    std::string subject;  // the account, buyer, location, shipment, style slot, garment or roll
    std::string before, after, note;
};

struct AuditPage {
    std::vector<AuditEntry> rows;
    bool more = false;  // older rows match too
};

// Refuses an unknown kind and a time that is not ISO text as the service writes it.
AuditPage audit_trail(store::Tx& tx, const AuditFilter& filter);

}  // namespace quenor::domain
