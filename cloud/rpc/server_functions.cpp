#include "rpc/server_functions.hpp"

#include <stdexcept>

namespace quenor::rpc {

ServerReply json_reply(const nlohmann::json& j, int status) {
    ServerReply r;
    r.status = status;
    r.body = j.dump();
    return r;
}

void ServerRegistry::add(ServerFunction f) {
    const std::string name = f.name;
    if (!functions_.emplace(name, std::move(f)).second)
        throw std::logic_error("server function registered twice: " + name);
}

const ServerFunction* ServerRegistry::find(const std::string& name) const {
    auto it = functions_.find(name);
    return it == functions_.end() ? nullptr : &it->second;
}

std::vector<std::string> ServerRegistry::names() const {
    std::vector<std::string> out;
    for (const auto& [name, f] : functions_) out.push_back(name);
    return out;
}

void register_server_functions(ServerRegistry& r) {
    register_staff_one_click(r);
    register_manifest_export(r);
    register_download_bridge(r);
}

}  // namespace quenor::rpc
