/*
 * Shared helpers for server functions: json_reply serialises a JSON answer with a status,
 * check_declaration throws std::logic_error on a declaration that contradicts itself, and
 * register_server_functions fills the registry from four groups.
 */
#include "rpc/server_functions.hpp"

#include <stdexcept>

namespace quenor::rpc {

ServerReply json_reply(const nlohmann::json& j, int status) {
    ServerReply r;
    r.status = status;
    r.body = j.dump();
    return r;
}

void check_declaration(const ServerFunction& f) {
    if (f.scope.named_by_client_id) throw std::logic_error(f.name + ": a server function has no p_client_id argument");
    if (f.answer.content_type.empty()) throw std::logic_error(f.name + ": declares no answer");
    const bool json_answer = f.answer.content_type == "application/json";
    // For example, application/json with ans::any as its shape throws, and so does text/csv with
    // declared fields.
    if (json_answer != (f.answer.shape.kind != ShapeKind::Any))
        throw std::logic_error(f.name + ": a JSON answer declares its fields, and only a JSON answer does");
}

void register_server_functions(ServerRegistry& r) {
    register_staff_one_click(r);
    register_manifest_export(r);
    register_download_bridge(r);
    register_labels(r);
}

}  // namespace quenor::rpc
