// One-click staff sign-in to the fabric workspace: issues a single-use token hash for the
// calling staff member, which the client exchanges at /auth/v1/verify for a fabric session.
#include "core/api_error.hpp"
#include "rpc/server_functions.hpp"

namespace quenor::rpc {

using domain::Role;

void register_staff_one_click(ServerRegistry& r) {
    r.add({"quenor-vantle-staff-one-click",
           {"application/json", ans::object({{"token_hash", ans::text}})},
           Role::Owner | Role::ShipmentFacility | Role::InventoryManager | Role::SalesErp | Role::Group,
           kUnscoped,
           store::TxMode::Write,
           [](ServerRequest& req) -> ServerReply {
               const auto body = nlohmann::json::parse(req.body, nullptr, false);
               if (!body.is_object() || !body.contains("workspace") || body["workspace"] != "inventory_manager")
                   throw refused(msg::kOneClickWorkspace);
               const std::string hash =
                   req.auth.issue_one_time_token(req.tx, req.actor.user_id, req.actor.user_id, "inventory_manager");
               return json_reply({{"token_hash", hash}});
           }});
}

}  // namespace quenor::rpc
