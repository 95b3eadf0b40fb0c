// Sign-in routing: the portal context every account loads, the company context of company
// staff, and the group-staff buyer choice.
#include "domain/identity/portal.hpp"

#include "rpc/registry.hpp"

namespace quenor::rpc {

using domain::Role;

namespace {

// Both "type" and "location_type" are required text holding the same value, and only
// origin_country and client_id may be null; portal_context and company_session_context both answer
// with lists of this shape.
const Shape kLocation = ans::object({{"id", ans::text},
                                     {"name", ans::text},
                                     {"type", ans::text},
                                     {"location_type", ans::text},
                                     {"origin_country", ans::or_null(ans::text)},
                                     {"client_id", ans::or_null(ans::text)}});

// Writes l.type under both "type" and "location_type", so a page reading either key gets the same
// value; the two optional fields go through opt to meet the or_null entries of kLocation.
json location_json(const domain::LocationRecord& l) {
    return {{"id", l.id},
            {"name", l.name},
            {"type", l.type},
            {"location_type", l.type},
            {"origin_country", opt(l.origin_country)},
            {"client_id", opt(l.client_id)}};
}

// Keeps the order of all, and an empty vector gives an empty JSON array rather than null, as the
// list shape of kLocation needs.
json locations_json(const std::vector<domain::LocationRecord>& all) {
    json out = json::array();
    for (const auto& l : all) out.push_back(location_json(l));
    return out;
}

// Takes no parameters and is open to every role except Fabric: the complement of the Fabric bit
// clears only that role from kEveryRole.
Function portal_context() {
    return {
        "quenor_inventory_portal_context_v426",
        {},
        ans::object({{"access_type", ans::text},
                     {"display_name", ans::text},
                     {"user_email", ans::text},
                     {"company_role", ans::or_null(ans::text)},
                     {"buyers", ans::list(ans::object({{"id", ans::text},
                                                       {"name", ans::text},
                                                       {"buyer_email", ans::or_null(ans::text)},
                                                       {"selected", ans::boolean}}))},
                     {"client_id", ans::or_null(ans::text)},
                     {"client_name", ans::or_null(ans::text)},
                     {"locations", ans::list(kLocation)},
                     {"default_location_id", ans::or_null(ans::text)}}),
        domain::kEveryRole & ~static_cast<domain::Roles>(Role::Fabric),
        kUnscoped,
        store::TxMode::Read,
        [](Call& call) -> json {
            const domain::PortalContext p = domain::portal_context(call.tx, call.actor);
            json buyers = json::array();
            // Each buyer keeps the selected flag that domain::portal_context set, and a missing
            // buyer_email becomes null.
            for (const auto& b : p.buyers)
                buyers.push_back(
                    {{"id", b.id}, {"name", b.name}, {"buyer_email", opt(b.buyer_email)}, {"selected", b.selected}});
            return {{"access_type", p.access_type},
                    {"display_name", p.display_name},
                    {"user_email", p.user_email},
                    {"company_role", opt(p.company_role)},
                    {"buyers", buyers},
                    {"client_id", opt(p.client_id)},
                    {"client_name", opt(p.client_name)},
                    {"locations", locations_json(p.locations)},
                    {"default_location_id", opt(p.default_location_id)}};
        }};
}

// Only Group staff may call this; p_client_id is a required Id, and the answer echoes that id with
// the name that domain::select_client returns, in a write transaction.
Function select_client() {
    return {"quenor_inventory_select_client_v426",
            {{"p_client_id", Type::Id, nullptr, true}},
            ans::object({{"client_id", ans::text}, {"client_name", ans::text}}),
            static_cast<domain::Roles>(Role::Group),
            kUnscoped,  // p_client_id is the buyer being chosen, checked by select_client
            store::TxMode::Write,
            [](Call& call) -> json {
                const std::string id = call.need_text("p_client_id");
                const std::string name = domain::select_client(call.tx, call.actor, id);
                return {{"client_id", id}, {"client_name", name}};
            }};
}

// Allowed for the listed company roles, Fabric and Unassigned included, but Buyer is not in the
// list; the answer is the company-side subset of the portal context fields.
Function company_session_context() {
    return {"quenor_company_session_context_v299",
            {},
            ans::object({{"company_role", ans::or_null(ans::text)},
                         {"client_id", ans::or_null(ans::text)},
                         {"client_name", ans::or_null(ans::text)},
                         {"locations", ans::list(kLocation)},
                         {"default_location_id", ans::or_null(ans::text)}}),
            Role::Owner | Role::ShipmentFacility | Role::InventoryManager | Role::SalesErp | Role::Group |
                Role::Fabric | Role::Unassigned,
            kUnscoped,
            store::TxMode::Read,
            [](Call& call) -> json {
                const domain::CompanyContext c = domain::company_context(call.tx, call.actor);
                return {{"company_role", opt(c.company_role)},
                        {"client_id", opt(c.client_id)},
                        {"client_name", opt(c.client_name)},
                        {"locations", locations_json(c.locations)},
                        {"default_location_id", opt(c.default_location_id)}};
            }};
}

}  // namespace

void register_portal(Registry& r) {
    // Each Function is copied out of the initializer list into f and then moved into the registry.
    for (auto f : {portal_context(), select_client(), company_session_context()}) r.add(std::move(f));
}

}  // namespace quenor::rpc
