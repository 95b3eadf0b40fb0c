// Who may call what, by workspace, for every area's registry entries: the shipment workspace
// (its staff and group staff) writes shipments and colours; the inventory workspace also
// corrects colours and manifests; the owner only reads.
#pragma once

#include "domain/identity/identity.hpp"

namespace quenor::rpc {

inline constexpr domain::Roles kShipmentDesk = domain::Role::ShipmentFacility | domain::Role::Group;
inline constexpr domain::Roles kShipmentReaders = kShipmentDesk | domain::Role::InventoryManager | domain::Role::Owner;

}  // namespace quenor::rpc
