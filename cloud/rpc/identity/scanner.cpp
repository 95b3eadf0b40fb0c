// Scanner sessions of the receiving and sales terminals.
#include "domain/identity/scanner.hpp"

#include "rpc/registry.hpp"

namespace quenor::rpc {

using domain::Role;

namespace {

// Shared by start and finish, so the same roles that open a scanner session may end it; Owner and
// Buyer are not among them.
constexpr domain::Roles kScanningRoles = Role::InventoryManager | Role::SalesErp | Role::Group;

Function start_session() {
    return {"quenor_scanner_start_session",
            {{"p_device_id", Type::Text, nullptr, true, 200},
             {"p_device_name", Type::Text, "", false, 200},
             {"p_app_version", Type::Text, "", false, 100}},
            ans::object({{"session_id", ans::text}, {"started_at", ans::text}}),
            kScanningRoles,
            kUnscoped,
            store::TxMode::Write,
            [](Call& call) -> json {
                // p_device_id must be present, while a missing device name or app version reaches
                // the domain as an empty string.
                const auto s = domain::start_scanner_session(call.tx, call.actor, call.need_text("p_device_id"),
                                                             call.text("p_device_name").value_or(""),
                                                             call.text("p_app_version").value_or(""));
                return {{"session_id", s.id}, {"started_at", s.started_at}};
            }};
}

Function finish_session() {
    return {"quenor_scanner_finish_session",
            {{"p_session_id", Type::Text, nullptr, false, 200}},
            ans::object({{"finished", ans::boolean}}),
            kScanningRoles,
            kUnscoped,
            store::TxMode::Write,
            [](Call& call) -> json {
                const auto id = call.text("p_session_id");
                // With no p_session_id the && short-circuits, the domain call never runs and the
                // answer is finished: false.
                const bool ended = id && domain::finish_scanner_session(call.tx, call.actor, *id);
                return {{"finished", ended}};
            }};
}

}  // namespace

void register_scanner(Registry& r) {
    for (auto f : {start_session(), finish_session()}) r.add(std::move(f));
}

}  // namespace quenor::rpc
