// Password hashing with argon2id (libsodium). The hash string carries its own parameters, so
// accounts hashed under another setting still verify.
#pragma once

#include <string>

namespace quenor::auth {

// Levels: "interactive" (the production default), "moderate", "sensitive", "min" (tests only).
std::string hash_password(const std::string& password, const std::string& level);

// True when the password matches. At most a few verifications run at once (one per core), so a
// burst of sign-ins cannot exhaust memory.
bool verify_password(const std::string& hash, const std::string& password);

// Spends the same effort as a real verification, for unknown e-mails (no timing difference).
void verify_dummy(const std::string& level);

}  // namespace quenor::auth
