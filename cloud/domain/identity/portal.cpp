/*
 * Builds what a signed-in account may see and work with: the portal context for every account, the
 * company context for staff, and the buyer choice of group staff. Every location list goes through
 * read_locations, which keeps active locations only and orders them by type rank, then name, then
 * id. The current buyer decides both the location list and the default location. For group staff,
 * the stored selection counts only while group_may_choose still admits it.
 */
#include "domain/identity/portal.hpp"

#include "core/api_error.hpp"

namespace quenor::domain {

namespace {

// Aliased so read_locations reads each row by column name; every location list shares these
// columns.
const char* kLocationColumns =
    "l.id AS id, l.name AS name, l.type AS type, l.origin_country AS origin_country, l.client_id AS client_id";
// Type rank comes first, so a warehouse named Zeta lists before a retail store named Alpha; any
// other type ranks 4, and name then id keep equal ranks in a stable order.
const char* kLocationOrder =
    " ORDER BY CASE l.type WHEN 'warehouse' THEN 0 WHEN 'retail_store' THEN 1 WHEN 'online_fulfilment' THEN 2"
    " WHEN 'fabric_store' THEN 3 ELSE 4 END, l.name, l.id";

// The caller's condition is wrapped in parentheses after the active filter, so an OR inside it, as
// in buyer_locations, still leaves inactive rows out; `p` binds the placeholders of that
// condition.
std::vector<LocationRecord> read_locations(store::Tx& tx, const std::string& where, const std::vector<store::Value>& p) {
    std::vector<LocationRecord> out;
    for (const auto& r : tx.query(std::string("SELECT ") + kLocationColumns + " FROM locations l WHERE l.active = 1 AND (" +
                                      where + ")" + kLocationOrder,
                                  p))
        out.push_back({r.text("id"), r.text("name"), r.text("type"), r.opt_text("origin_country"), r.opt_text("client_id")});
    return out;
}

// nullopt without an id, for an unknown buyer, or when the name is null.
std::optional<std::string> buyer_name(store::Tx& tx, const std::optional<std::string>& id) {
    if (!id) return std::nullopt;
    auto r = tx.query_one("SELECT name FROM buyers WHERE id = ?1", {*id});
    return r ? r->opt_text("name") : std::nullopt;
}

std::optional<std::string> company_default_location(store::Tx& tx) {
    // The company-wide default: an active default location that belongs to no buyer.
    auto r = tx.query_one("SELECT id FROM locations WHERE client_id IS NULL AND is_default = 1 AND active = 1");
    return r ? r->opt_text("id") : std::nullopt;
}

const char* access_type_text(AccessType a) {
    switch (a) {
        case AccessType::Buyer: return "buyer";
        case AccessType::QuenorGlobal: return "quenor_global";
        case AccessType::Company: return "company";
    }
    return "company";
}

// The group-staff selection, when it is still one of the buyers they may choose.
std::optional<std::string> current_group_selection(store::Tx& tx, const Caller& c) {
    // group_may_choose is asked on every call, so a selection the account may no longer choose
    // yields no buyer, and with it no buyer locations.
    if (c.selected_client_id && group_may_choose(tx, c.user_id, *c.selected_client_id)) return c.selected_client_id;
    return std::nullopt;
}

}  // namespace

std::vector<LocationRecord> buyer_locations(store::Tx& tx, const std::string& client_id) {
    // Shared shipping facilities have no client_id, so the second branch lists them for every
    // buyer.
    return read_locations(tx, "l.client_id = ?1 OR (l.client_id IS NULL AND l.type = 'shipping_facility')", {client_id});
}

std::optional<std::string> buyer_default_location(store::Tx& tx, const std::string& client_id) {
    // Only rows owned by the buyer qualify, so a shared shipping facility is never its default
    // even though it is listed.
    auto r = tx.query_one("SELECT id FROM locations WHERE client_id = ?1 AND is_default = 1 AND active = 1", {client_id});
    return r ? r->opt_text("id") : std::nullopt;
}

std::vector<LocationRecord> fabric_locations(store::Tx& tx) {
    return read_locations(tx, "l.type IN ('fabric_store', 'warehouse')", {});
}

std::optional<std::string> fabric_default_location(store::Tx& tx) {
    // The ordering picks a flagged default first, then company-wide before buyer-owned, then name
    // and id; with no default flagged, a company-wide fabric store named Atelier wins over one
    // named Bay.
    auto def = tx.query_one(
        "SELECT id FROM locations WHERE type = 'fabric_store' AND active = 1 "
        "ORDER BY is_default DESC, CASE WHEN client_id IS NULL THEN 0 ELSE 1 END, name, id LIMIT 1");
    return def ? def->opt_text("id") : std::nullopt;
}

PortalContext portal_context(store::Tx& tx, const Actor& actor) {
    const Caller& c = actor.account;
    PortalContext p;
    p.access_type = access_type_text(c.access_type);
    p.display_name = c.display_name;
    p.user_email = c.email;
    p.company_role = c.company_role;

    // Group staff: the buyer list is every active buyer linked in user_buyers, each flagged
    // selected when it is the still-valid selection.
    if (c.access_type == AccessType::QuenorGlobal) {
        p.client_id = current_group_selection(tx, c);
        for (const auto& r : tx.query(
                 "SELECT b.id AS id, b.name AS name, b.buyer_email AS buyer_email FROM user_buyers ub JOIN buyers b ON b.id = ub.client_id "
                 "WHERE ub.user_id = ?1 AND b.active = 1 ORDER BY b.name, b.id",
                 {c.user_id}))
            p.buyers.push_back({r.text("id"), r.text("name"), r.opt_text("buyer_email"), p.client_id == r.text("id")});
    } else if (c.client_id) {
        p.client_id = c.client_id;
        // An account tied to one buyer lists just that buyer, flagged selected, whenever its row
        // exists.
        auto r = tx.query_one("SELECT id, name, buyer_email FROM buyers WHERE id = ?1", {*c.client_id});
        if (r) p.buyers.push_back({r->text("id"), r->text("name"), r->opt_text("buyer_email"), true});
    }
    p.client_name = buyer_name(tx, p.client_id);
    if (p.client_id) {
        p.locations = buyer_locations(tx, *p.client_id);
        p.default_location_id = buyer_default_location(tx, *p.client_id);
    } else if (c.role() == Role::Owner) {
        // An owner with no current buyer sees every active location; "1 = 1" fills the reader's
        // required condition. Other accounts without a buyer get no locations and no default.
        p.locations = read_locations(tx, "1 = 1", {});
        p.default_location_id = company_default_location(tx);
    }
    return p;
}

CompanyContext company_context(store::Tx& tx, const Actor& actor) {
    const Caller& c = actor.account;
    CompanyContext ctx;
    switch (c.role()) {
        // Fabric sessions ignore any buyer on the account and return before the buyer name is
        // read, so client_name stays empty.
        case Role::Fabric: {
            // The fabric workspace: company-wide sites, the default fabric store first choice.
            ctx.company_role = "inventory_manager";
            ctx.locations = fabric_locations(tx);
            ctx.default_location_id = fabric_default_location(tx);
            return ctx;
        }
        case Role::Owner:
            ctx.company_role = c.company_role;
            ctx.client_id = c.client_id;
            ctx.locations = c.client_id ? buyer_locations(tx, *c.client_id) : read_locations(tx, "1 = 1", {});
            ctx.default_location_id = c.client_id ? buyer_default_location(tx, *c.client_id) : company_default_location(tx);
            break;
        // Group staff get no company_role; without a valid selection they get no buyer and no
        // locations.
        case Role::Group:
            ctx.client_id = current_group_selection(tx, c);
            if (ctx.client_id) {
                ctx.locations = buyer_locations(tx, *ctx.client_id);
                ctx.default_location_id = buyer_default_location(tx, *ctx.client_id);
            }
            break;
        case Role::Buyer:
            throw forbidden();
        default:  // company staff with a fixed role, or none yet
            ctx.company_role = c.company_role;
            ctx.client_id = c.client_id;
            if (c.client_id) {
                ctx.locations = buyer_locations(tx, *c.client_id);
                ctx.default_location_id = buyer_default_location(tx, *c.client_id);
            }
    }
    ctx.client_name = buyer_name(tx, ctx.client_id);
    return ctx;
}

std::string select_client(store::Tx& tx, const Actor& actor, const std::string& client_id) {
    const Caller& c = actor.account;
    // Only group staff choose; group_may_choose is checked before either write, so a refused
    // choice changes nothing.
    if (c.role() != Role::Group) throw forbidden();
    if (!group_may_choose(tx, c.user_id, client_id)) throw forbidden(msg::kNoBuyerAccess);
    tx.exec("UPDATE auth_sessions SET selected_client_id = ?2 WHERE id = ?1", {c.session_id, client_id});
    tx.exec("UPDATE users SET last_client_id = ?2 WHERE id = ?1", {c.user_id, client_id});
    return *buyer_name(tx, client_id);
}

}  // namespace quenor::domain
