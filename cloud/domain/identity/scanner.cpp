/*
 * Keeps one row per scanner session in scanner_sessions, keyed by a fresh UUID and tied to the
 * caller's user and sign-in session. Finishing and checking both match only the caller's own
 * unfinished rows, so a foreign or finished id acts as an unknown one.
 */
#include "domain/identity/scanner.hpp"

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"

namespace quenor::domain {

ScannerSession start_scanner_session(store::Tx& tx, const Actor& actor, const std::string& device_id,
                                     const std::string& device_name, const std::string& app_version) {
    const Caller& c = actor.account;
    // An empty id, or one of spaces and tabs only, has no other character and is refused.
    if (device_id.find_first_not_of(" \t") == std::string::npos) throw refused(msg::kDeviceRequired);
    ScannerSession s{crypto::uuid_v4(), now_iso()};
    tx.exec(
        "INSERT INTO scanner_sessions(id, user_id, auth_session_id, device_id, device_name, app_version, started_at, "
        "last_seen_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
        {s.id, c.user_id, c.session_id, device_id, device_name, app_version, s.started_at});
    return s;
}

bool finish_scanner_session(store::Tx& tx, const Actor& actor, const std::string& session_id) {
    const Caller& c = actor.account;
    return tx.exec("UPDATE scanner_sessions SET finished_at = ?3 WHERE id = ?1 AND user_id = ?2 AND finished_at IS NULL",
                   {session_id, c.user_id, now_iso()}) > 0;
}

void require_open_scanner_session(store::Tx& tx, const Actor& actor, const std::string& session_id) {
    const Caller& c = actor.account;
    // Touching and checking happen in one statement: zero rows changed means unknown, foreign or
    // finished.
    if (tx.exec("UPDATE scanner_sessions SET last_seen_at = ?3 WHERE id = ?1 AND user_id = ?2 AND finished_at IS NULL",
                {session_id, c.user_id, now_iso()}) == 0)
        throw refused(msg::kScannerSessionInvalid);
}

}  // namespace quenor::domain
