// Who may call what, by workspace, for every area's registry entries: the shipment workspace
// (its staff and group staff) writes shipments and colours; the inventory workspace also
// corrects colours and manifests; the owner only reads.
#pragma once

#include "core/api_error.hpp"
#include "domain/fabric/fabric_messages.hpp"
#include "domain/identity/identity.hpp"

namespace quenor::rpc {

inline constexpr domain::Roles kShipmentDesk = domain::Role::ShipmentFacility | domain::Role::Group;
inline constexpr domain::Roles kShipmentReaders = kShipmentDesk | domain::Role::InventoryManager | domain::Role::Owner;

inline constexpr domain::Roles kFabricOnly = static_cast<domain::Roles>(domain::Role::Fabric);

// The role check of every call. A fabric sign-in (one-click, then verify) works the fabric
// workspace only, and the fabric functions take nothing but a fabric sign-in, so a refusal that
// comes from the wrong kind of sign-in says which one the user needs.
inline void check_role(domain::Roles allowed, domain::Role caller) {
    if (domain::has(allowed, caller)) return;
    if (caller == domain::Role::Fabric) throw forbidden(msg::kFabricSignInOnly);
    if (allowed == kFabricOnly) throw forbidden(msg::kFabricSignInNeeded);
    throw forbidden();
}

}  // namespace quenor::rpc
