// The HTTP front of quenor-cloud. Sockets are served by an event loop (an idle or slow
// connection costs a socket and a few kilobytes, never a thread); database work runs on a
// fixed pool of `threads` workers. Routes, guards and the wire shapes live in routes/guard/wire.
#pragma once

#include <memory>

#include "core/settings.hpp"
#include "rpc/registry.hpp"
#include "store/db.hpp"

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

    const rpc::Registry& registry() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quenor::http
