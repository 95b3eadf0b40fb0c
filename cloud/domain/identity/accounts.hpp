// Accounts as the company administers them, from the command line and the company console: the
// roles an account may have and the buyers each role needs, adding and changing accounts,
// passwords, disabling and enabling. Every change is audited (admin_changes.hpp) and refusals
// name the field they refuse. The last active owner is never disabled or demoted, and an owner
// never disables or demotes the account they are signed in with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/identity/admin_changes.hpp"
#include "domain/identity/buyers_locations.hpp"
#include "store/db.hpp"

namespace quenor::domain {

// buyer, group, owner, shipment_facility, inventory_manager, sales_erp, and company (a company
// account without a workspace yet). Buyer accounts and company staff other than the owner work
// for one buyer; group staff choose among theirs; the owner may be tied to one buyer or none.
const std::vector<std::string>& account_roles();

struct NewAccount {
    std::string email;
    std::string role;
    std::vector<std::string> buyer_codes;
    std::string display_name;
    std::string password_hash;  // "": no password yet (it is chosen through a set-password link)
    bool confirmed = true;
};
std::string add_account(store::Tx& tx, const NewAccount& a, const ChangedBy& by = {});

struct AccountChange {
    std::string role;
    std::vector<std::string> buyer_codes;
    std::string display_name;
};
// Changes an account's role, buyers and name. A change of role or buyers ends the account's
// sign-ins, so its next call signs in again into the workspace of its new role.
void change_account(store::Tx& tx, const std::string& user_id, const AccountChange& change, const ChangedBy& by);

// Each ends every sign-in of the account.
void set_password(store::Tx& tx, const std::string& email, const std::string& password_hash, const ChangedBy& by = {});
void set_password_of(store::Tx& tx, const std::string& user_id, const std::string& password_hash, const ChangedBy& by);
void disable_account(store::Tx& tx, const std::string& email, const ChangedBy& by = {});
void disable_account_of(store::Tx& tx, const std::string& user_id, const ChangedBy& by);
void enable_account(store::Tx& tx, const std::string& email, const ChangedBy& by = {});
void enable_account_of(store::Tx& tx, const std::string& user_id, const ChangedBy& by);

// A usable password: 8 to 1024 characters.
void check_password_strength(const std::string& password);

// An account as the console lists it.
struct AccountEntry {
    std::string id, email, display_name, role;
    std::vector<std::string> buyer_codes;
    std::string state;  // active | disabled | no_password
    std::optional<std::string> last_sign_in_at;
    std::string created_at;
};
// Accounts whose e-mail, name, role, buyer code or buyer name holds `search` (any letter case;
// empty lists all), by e-mail.
std::vector<AccountEntry> list_accounts(store::Tx& tx, const std::string& search);
AccountEntry account_entry(store::Tx& tx, const std::string& user_id);

}  // namespace quenor::domain
