// The company console's database functions (the document at /admin): the owner's accounts,
// buyers, locations, style registry and audit list. Every one takes an owner's sign-in only, has
// no buyer scope (the console works for the whole company and names buyers by code), runs in one
// transaction and audits what it changes (domain/identity/admin_changes.hpp).
#pragma once

#include <cstddef>
#include <vector>

#include "domain/identity/admin_changes.hpp"
#include "rpc/registry.hpp"

namespace quenor::rpc {

inline constexpr domain::Roles kConsoleRoles = static_cast<domain::Roles>(domain::Role::Owner);

// The largest style CSV the console sends (the JSON body that carries it must stay under the
// 1 MB request limit, escapes included); larger files go through `quenor-cloud styles import`.
inline constexpr std::size_t kMostConsoleCsvBytes = 640 * 1024;

// The actor as the one making a change.
inline domain::ChangedBy changed_by(const Call& call) { return {call.actor.user_id}; }

std::vector<Function> console_account_functions();
std::vector<Function> console_company_functions();
std::vector<Function> console_registry_functions();
std::vector<Function> console_audit_functions();

}  // namespace quenor::rpc
