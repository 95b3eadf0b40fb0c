/*
 * Turns a verified user and session into a Caller, derives its Role, and resolves which buyer a
 * call may act for. load_caller reads the session joined with its account. Caller::role() ranks
 * the session kind first, then access_type, then company_role. effective_buyer switches on that
 * role and, for group staff, checks buyer links through group_may_choose, while
 * effective_single_buyer narrows its result to one buyer.
 */
#include "domain/identity/identity.hpp"

#include "core/api_error.hpp"

namespace quenor::domain {

const char* role_name(Role r) {
    switch (r) {
        case Role::Buyer: return "buyer";
        case Role::Owner: return "owner";
        case Role::ShipmentFacility: return "shipment_facility";
        case Role::InventoryManager: return "inventory_manager";
        case Role::SalesErp: return "sales_erp";
        case Role::Group: return "group";
        case Role::Fabric: return "fabric";
        case Role::Unassigned: return "unassigned";
    }
    // This is reached only for a value outside the listed enumerators, because every case returns.
    return "unknown";
}

const std::vector<Role>& all_roles() {
    static const std::vector<Role> all = {Role::Buyer,    Role::Owner, Role::ShipmentFacility, Role::InventoryManager,
                                          Role::SalesErp, Role::Group, Role::Fabric,           Role::Unassigned};
    return all;
}

Role Caller::role() const {
    // A fabric session outranks the account's own access type and role; a company account whose
    // company_role is absent or unrecognised ends as Unassigned.
    if (fabric_session) return Role::Fabric;
    if (access_type == AccessType::Buyer) return Role::Buyer;
    if (access_type == AccessType::QuenorGlobal) return Role::Group;
    if (company_role == "owner") return Role::Owner;
    if (company_role == "shipment_facility") return Role::ShipmentFacility;
    if (company_role == "inventory_manager") return Role::InventoryManager;
    if (company_role == "sales_erp") return Role::SalesErp;
    return Role::Unassigned;
}

Caller load_caller(store::Tx& tx, const std::string& user_id, const std::string& session_id) {
    // The session must also belong to the given user, so a token that pairs one user with another
    // user's session fails the same way.
    auto row = tx.query_one(
        "SELECT u.email AS email, u.display_name AS display_name, u.access_type AS access_type,"
        " u.company_role AS company_role, u.client_id AS client_id,"
        " s.selected_client_id AS selected_client_id, s.kind AS kind "
        "FROM auth_sessions s JOIN users u ON u.id = s.user_id "
        "WHERE s.id = ?1 AND s.user_id = ?2 AND s.revoked_at IS NULL AND u.disabled_at IS NULL",
        {session_id, user_id});
    if (!row) throw error(ErrorKind::Unauthorized, msg::kJwtInvalid);
    Caller c;
    c.user_id = user_id;
    c.session_id = session_id;
    c.email = row->text("email");
    c.display_name = row->text("display_name");
    const std::string access = row->text("access_type");
    // Any access_type other than the two named values is treated as Company.
    c.access_type = access == "buyer" ? AccessType::Buyer
                    : access == "quenor_global" ? AccessType::QuenorGlobal
                                                : AccessType::Company;
    c.company_role = row->opt_text("company_role");
    c.client_id = row->opt_text("client_id");
    c.selected_client_id = row->opt_text("selected_client_id");
    c.fabric_session = row->text("kind") == "fabric";
    return c;
}

bool group_may_choose(store::Tx& tx, const std::string& user_id, const std::string& client_id) {
    // Both a user_buyers link and an active buyer are required, so deactivating a buyer removes it
    // from every group account's choices.
    return tx.query_one(
               "SELECT 1 FROM user_buyers ub JOIN buyers b ON b.id = ub.client_id "
               "WHERE ub.user_id = ?1 AND ub.client_id = ?2 AND b.active = 1",
               {user_id, client_id})
        .has_value();
}

BuyerScope effective_buyer(store::Tx& tx, const Caller& c, const std::optional<std::string>& requested_raw) {
    // An empty string is folded into "not given" here, before any role check.
    const std::optional<std::string> requested =
        requested_raw && !requested_raw->empty() ? requested_raw : std::nullopt;
    switch (c.role()) {
        case Role::Buyer:
        case Role::ShipmentFacility:
        case Role::InventoryManager:
        case Role::SalesErp:
            if (!c.client_id) throw refused(msg::kNoBuyerLinked);
            if (requested && *requested != *c.client_id) throw forbidden();
            return {c.client_id};
        case Role::Owner:
            if (requested) {
                // An owner tied to a buyer may name only that buyer; an owner with none may name
                // any existing buyer, and an unknown id is not_found rather than forbidden.
                if (c.client_id && *requested != *c.client_id) throw forbidden();
                if (!tx.query_one("SELECT 1 FROM buyers WHERE id = ?1", {*requested}))
                    throw not_found(msg::kBuyerNotFound);
                return {requested};
            }
            // With no request, the owner's own buyer is used, or nullopt, which BuyerScope reads
            // as company-wide.
            return {c.client_id};
        case Role::Group:
            if (requested) {
                if (!group_may_choose(tx, c.user_id, *requested)) throw forbidden(msg::kNoBuyerAccess);
                return {requested};
            }
            // The session's stored choice is checked again on every call, so a link removed after
            // the buyer was selected forces a new choice.
            if (!c.selected_client_id || !group_may_choose(tx, c.user_id, *c.selected_client_id))
                throw refused(msg::kChooseBuyer);
            return {c.selected_client_id};
        case Role::Fabric:
        case Role::Unassigned:
            break;
    }
    // Fabric sessions and unassigned accounts leave the switch and reach this refusal.
    throw forbidden();
}

std::string effective_single_buyer(store::Tx& tx, const Caller& c, const std::optional<std::string>& requested) {
    BuyerScope s = effective_buyer(tx, c, requested);
    // An owner with no buyer of their own who names none would be company-wide, so the call is
    // refused and asked to choose a buyer.
    if (s.company_wide()) throw refused(msg::kChooseBuyer);
    return *s.client_id;
}

}  // namespace quenor::domain
