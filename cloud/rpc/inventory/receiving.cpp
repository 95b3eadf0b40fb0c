// Canada receiving: closing receiving of a shipment, which freezes its result.
#include "domain/inventory/receiving.hpp"

#include "rpc/inventory/receiving_json.hpp"
#include "rpc/registry.hpp"

namespace quenor::rpc {

using domain::Role;

namespace {

// Only inventory managers and group staff may close receiving.
constexpr domain::Roles kReceivers = Role::InventoryManager | Role::Group;

Function close_shipment() {
    // p_shipment_id is required, the call is scoped to one buyer, and it runs in a write
    // transaction because closing changes the shipment.
    return {"quenor_shipment_close_v314",
            {{"p_shipment_id", Type::Id, nullptr, /*required=*/true}},
            ans::object({{"shipment_id", ans::text},
                         {"reference", ans::text},
                         {"status", ans::text},
                         {"closed_at", ans::text},
                         {"variance", receiving_figures_shape()},
                         {"alerts", ans::list(ans::text)}}),
            kReceivers,
            kOneBuyer,
            store::TxMode::Write,
            [](Call& call) -> json {
                const auto c = domain::close_shipment(call.tx, call.actor, call.need_text("p_shipment_id"));
                // Echoes the close result; the variance goes through receiving_figures_json so
                // that it matches receiving_figures_shape, and alerts is the list of texts from
                // the domain.
                return {{"shipment_id", c.shipment_id},
                        {"reference", c.reference},
                        {"status", c.status},
                        {"closed_at", c.closed_at},
                        {"variance", receiving_figures_json(c.variance)},
                        {"alerts", c.alerts}};
            }};
}

}  // namespace

void register_receiving(Registry& r) { r.add(close_shipment()); }

}  // namespace quenor::rpc
