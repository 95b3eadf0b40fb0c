// Administration of buyers, locations and accounts (used by the command line and the demo).
// Refusals are std::invalid_argument with a sentence for the operator.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace quenor::domain {

// Roles accepted by `user add`: buyer, group, owner, shipment_facility, inventory_manager,
// sales_erp, and company (a company account without a workspace yet).
const std::vector<std::string>& account_roles();
const std::vector<std::string>& location_types();

std::string add_buyer(store::Tx& tx, const std::string& code, const std::string& name,
                      const std::optional<std::string>& email);

std::string add_location(store::Tx& tx, const std::string& name, const std::string& type,
                         const std::optional<std::string>& buyer_code, const std::optional<std::string>& origin,
                         bool make_default);

struct NewAccount {
    std::string email;
    std::string role;
    std::vector<std::string> buyer_codes;
    std::string display_name;
    std::string password_hash;
    bool confirmed = true;
};
std::string add_account(store::Tx& tx, const NewAccount& a);

// Both end every sign-in session of the account.
void set_password(store::Tx& tx, const std::string& email, const std::string& password_hash);
void disable_account(store::Tx& tx, const std::string& email);

// A usable password: at least 8 characters.
void check_password_strength(const std::string& password);

}  // namespace quenor::domain
