// The HTTP front of quenor-cloud: routes, guards and the wire. It parses, authenticates,
// resolves the caller, looks the function up, runs it in one transaction and writes the answer.
// No business rule lives here.
#pragma once

#include <memory>
#include <string>

#include "auth/service.hpp"
#include "core/settings.hpp"
#include "rpc/registry.hpp"
#include "rpc/server_functions.hpp"
#include "store/db.hpp"

namespace httplib {
class Server;
}

namespace quenor::http {

class Server {
public:
    Server(const Settings& settings, const Secrets& secrets, store::Database& db);
    ~Server();

    // Binds the listen address; returns the port (useful with port 0), or -1.
    int bind();
    // Serves until stop(); returns false when listening failed.
    bool run();
    void stop();

    const rpc::Registry& registry() const { return registry_; }

private:
    void routes();
    struct Impl;

    const Settings& settings_;
    const Secrets& secrets_;
    store::Database& db_;
    auth::AuthService auth_;
    rpc::Registry registry_;
    rpc::ServerRegistry server_functions_;
    std::unique_ptr<httplib::Server> http_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quenor::http
