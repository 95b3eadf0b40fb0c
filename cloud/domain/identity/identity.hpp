// Who is calling, and for which buyer. The call pipeline loads the Caller, resolves the buyer
// scope its function declares (rpc/scope.hpp) with effective_buyer(), and hands one Actor to the
// handler and the domain. This file is the only place the scope rules live.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace quenor::domain {

enum class AccessType { Buyer, QuenorGlobal, Company };

// What an account acts as. Group staff pick a buyer and then the shipment or inventory
// workspace on the client; the server only sees "group staff with buyer X selected".
enum class Role : unsigned {
    Buyer = 1u << 0,
    Owner = 1u << 1,
    ShipmentFacility = 1u << 2,
    InventoryManager = 1u << 3,
    SalesErp = 1u << 4,
    Group = 1u << 5,       // access_type quenor_global
    Fabric = 1u << 6,      // a fabric session issued by the one-click sign-in
    Unassigned = 1u << 7,  // company account without a company_role
};
using Roles = unsigned;
constexpr Roles operator|(Role a, Role b) { return static_cast<Roles>(a) | static_cast<Roles>(b); }
constexpr Roles operator|(Roles a, Role b) { return a | static_cast<Roles>(b); }
constexpr bool has(Roles set, Role r) { return (set & static_cast<Roles>(r)) != 0; }
inline constexpr Roles kEveryRole = 0xffu;

const char* role_name(Role r);
const std::vector<Role>& all_roles();

struct Caller {
    std::string user_id;
    std::string session_id;
    std::string email;
    std::string display_name;
    AccessType access_type = AccessType::Company;
    std::optional<std::string> company_role;        // owner | shipment_facility | inventory_manager | sales_erp
    std::optional<std::string> client_id;           // own buyer: buyer accounts, company staff tied to one buyer
    std::optional<std::string> selected_client_id;  // group staff: the buyer chosen in this sign-in session
    bool fabric_session = false;

    Role role() const;
};

// Loads the caller of a verified access token. A revoked session, a disabled or missing
// account throws ApiError Unauthorized ("Invalid JWT"), so the client renews or signs in again.
Caller load_caller(store::Tx& tx, const std::string& user_id, const std::string& session_id);

// Who acts in one call: the signed-in account and the buyer the call works for, resolved once
// by the pipeline. Domain functions take an Actor and scope every query to its buyer.
struct Actor {
    std::string client_id;  // the buyer acted for; "" when company-wide or when the function has no buyer scope
    std::string user_id;    // the signed-in account (audits, sessions)
    Caller account;         // the rest of the account: role, names, own and selected buyer

    static Actor of(const Caller& c, std::optional<std::string> buyer) {
        return {buyer.value_or(""), c.user_id, c};
    }
    // The buyer as a filter: nullopt means every buyer of the company.
    std::optional<std::string> buyer() const {
        return client_id.empty() ? std::nullopt : std::optional<std::string>(client_id);
    }
    Role role() const { return account.role(); }
};

// The buyer a call works for. Empty client_id means company-wide (the owner with no buyer named).
struct BuyerScope {
    std::optional<std::string> client_id;
    bool company_wide() const { return !client_id.has_value(); }
    bool includes(const std::string& id) const { return !client_id || *client_id == id; }
};

// The effective-buyer rule, used by every buyer-scoped function:
//  1. buyer account: its own buyer; naming another buyer is refused;
//  2. company staff other than the owner: their assigned buyer; naming another is refused;
//  3. owner: the named buyer when given, else the owner's own buyer, else company-wide;
//  4. group staff: the named buyer when it is one they may choose, else the buyer selected in
//     this session (still allowed), else "Choose a Buyer first.";
//  5. fabric sessions and unassigned accounts have no buyer scope.
// `requested` is p_client_id as sent; "" counts as not given.
BuyerScope effective_buyer(store::Tx& tx, const Caller& c, const std::optional<std::string>& requested = {});

// As effective_buyer, for functions that need exactly one buyer (company-wide is refused).
std::string effective_single_buyer(store::Tx& tx, const Caller& c, const std::optional<std::string>& requested = {});

// True when the group-staff account may choose this buyer.
bool group_may_choose(store::Tx& tx, const std::string& user_id, const std::string& client_id);

}  // namespace quenor::domain
