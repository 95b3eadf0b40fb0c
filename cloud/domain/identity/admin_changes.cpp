/*
 * Writes one admin_changes row per audited change, taking who from ChangedBy, NULL for the command
 * line, and stamping it with the current time.
 */
#include "domain/identity/admin_changes.hpp"

#include "core/clock.hpp"

namespace quenor::domain {

void record_admin_change(store::Tx& tx, const ChangedBy& by, const AdminChange& c) {
    tx.exec(
        "INSERT INTO admin_changes(kind, action, user_id, client_id, subject, before_text, after_text, created_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        {c.kind, c.action, store::opt(by.user_id), store::opt(c.client_id), c.subject, c.before, c.after, now_iso()});
}

}  // namespace quenor::domain
