// The server-function registry (/functions/v1/<name>). A server function takes the raw body
// (JSON or file bytes) and answers with any media type; failures answer {"error": "..."}.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "auth/service.hpp"
#include "core/settings.hpp"
#include "domain/identity/identity.hpp"
#include "rpc/registry.hpp"
#include "rpc/scope.hpp"
#include "store/db.hpp"

namespace quenor::rpc {

struct ServerRequest {
    const domain::Actor& actor;
    store::Tx& tx;
    const Settings& settings;
    auth::AuthService& auth;
    const std::string& body;
    std::string content_type;
    std::string file_name;  // x-file-name, percent-decoded
    std::string base_url;   // where links to this service start: the public URL setting, else the
                            // scheme and Host the request came to (phones reach the service by LAN address)
};

struct ServerReply {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

ServerReply json_reply(const nlohmann::json& j, int status = 200);

// What a server function reads: JSON (capped like every JSON route) or file bytes (the file cap).
enum class BodyKind { Json, File };

// What a server function answers when it succeeds: its media type and, for JSON, its fields.
struct ServerAnswer {
    std::string content_type;
    Shape shape = ans::any;  // JSON answers only
};

struct ServerFunction {
    std::string name;
    ServerAnswer answer;
    domain::Roles roles;
    Scope scope;  // server functions take no p_ arguments, so p_client_id never names the buyer
    store::TxMode mode;
    std::function<ServerReply(ServerRequest&)> handler;
    BodyKind body = BodyKind::Json;
};

void check_declaration(const ServerFunction& f);
using ServerRegistry = FunctionTable<ServerFunction>;

void register_staff_one_click(ServerRegistry& r);
void register_manifest_export(ServerRegistry& r);
void register_download_bridge(ServerRegistry& r);
void register_labels(ServerRegistry& r);
void register_server_functions(ServerRegistry& r);

}  // namespace quenor::rpc
