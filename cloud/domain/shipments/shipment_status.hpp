// The statuses of production and sample shipments, as stored and answered: one enum, so no
// status is spelled out anywhere else (the schema's CHECK constraints list the same words).
#pragma once

#include <string>
#include <string_view>

namespace quenor::domain {

enum class ShipmentStatus { Building, Dispatched, Receiving, Closed };

constexpr std::string_view status_text(ShipmentStatus s) {
    switch (s) {
        case ShipmentStatus::Building: return "building";
        case ShipmentStatus::Dispatched: return "dispatched";
        case ShipmentStatus::Receiving: return "receiving";
        case ShipmentStatus::Closed: return "closed";
    }
    return "";
}

// The status as a quoted SQL literal, for this area's fixed statements: 'building'.
inline std::string status_sql(ShipmentStatus s) { return "'" + std::string(status_text(s)) + "'"; }

inline const std::string kBuildingSql = status_sql(ShipmentStatus::Building);
inline const std::string kDispatchedSql = status_sql(ShipmentStatus::Dispatched);
inline const std::string kReceivingSql = status_sql(ShipmentStatus::Receiving);

// True for an open draft: the shared shipment still being built, with no reference yet.
inline bool is_building(std::string_view status) { return status == status_text(ShipmentStatus::Building); }

}  // namespace quenor::domain
