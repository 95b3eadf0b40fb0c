// Scanner sessions: one per signed-in device, used for every stock-changing scan until sign-out
// or until it is refused.
#pragma once

#include <string>

#include "domain/identity/identity.hpp"

namespace quenor::domain {

struct ScannerSession {
    std::string id;
    std::string started_at;
};

ScannerSession start_scanner_session(store::Tx& tx, const Actor& actor, const std::string& device_id,
                                     const std::string& device_name, const std::string& app_version);

// Ends the caller's session. Unknown, foreign or finished ids change nothing and are not an
// error (sign-out ignores the answer). Returns whether a session was ended.
bool finish_scanner_session(store::Tx& tx, const Actor& actor, const std::string& session_id);

// For scan batches: the session must be the caller's and open, else the one refusal that
// names the session ("Scanner session is closed or invalid."). Marks it as seen.
void require_open_scanner_session(store::Tx& tx, const Actor& actor, const std::string& session_id);

}  // namespace quenor::domain
