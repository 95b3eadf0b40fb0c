#include "http/server.hpp"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/thread_pool.hpp>
#include <csignal>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "core/log.hpp"
#include "core/metrics.hpp"
#include "http/body_limits.hpp"
#include "http/connection.hpp"
#include "http/limits.hpp"
#include "http/routes.hpp"
#include "http/tls.hpp"

namespace quenor::http {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Each open connection is one descriptor: allow as many as the system lets this process have
// (the connection cap keeps limits::kReservedDescriptors of them free).
std::size_t raise_descriptor_limit() {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024;
    if (lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &lim);
        ::getrlimit(RLIMIT_NOFILE, &lim);
    }
    return static_cast<std::size_t>(lim.rlim_cur);
}

// Password hashes at once: each takes 64 MB and a core for a good part of a second. Sign-ins
// beyond these wait their turn without holding a database worker.
constexpr std::size_t kSignInWorkers = 2;

// One event-loop thread per two cores: parsing and writing are cheap next to the routes' work.
unsigned io_threads() { return std::max(1u, std::thread::hardware_concurrency() / 2); }

}  // namespace

// Members are destroyed in reverse: the workers' pending jobs first, then the event loop's
// connections (which still count themselves out of the transport), then the routes.
struct Server::Impl {
    Impl(const Settings& s, const Secrets& secrets, store::Database& db)
        : settings(s),
          routes(s, secrets, db),
          bodies(s.max_body_bytes_in_flight),
          transport{routes,         workers,
                    signin_workers, static_cast<std::size_t>(s.max_connections),
                    bodies,         static_cast<std::size_t>(s.min_body_bytes_per_s)},
          workers(static_cast<std::size_t>(s.threads)),
          signin_workers(kSignInWorkers) {
        if (s.tls()) {
            tls = std::make_unique<TlsContexts>(s.tls_certificate_file, s.tls_key_file);
            transport.tls = tls.get();
        }
        routes.set_gauges([this] {
            return metrics::Gauges{transport.open.load(), transport.refused.load(), bodies.held(), bodies.limit(),
                                   transport.handshakes_failed.load()};
        });
    }

    // SIGHUP: the certificate and key are read again for new connections (a renewal); a file
    // that cannot be used leaves the current ones in place.
    void on_hangup() {
        hangup.async_wait([this](const boost::system::error_code& ec, int) {
            if (ec) return;
            if (!tls) {
                log::info("reload_ignored", {{"reason", "no certificate configured"}});
            } else if (const std::string failed = tls->reload(); failed.empty()) {
                log::info("certificate_reloaded", {{"file", settings.tls_certificate_file}});
            } else {
                log::error("certificate_reload_failed", {{"detail", failed}});
            }
            on_hangup();
        });
    }

    const Settings& settings;
    std::unique_ptr<TlsContexts> tls;
    Routes routes;
    BodyBudget bodies;
    Transport transport;
    net::io_context io{static_cast<int>(io_threads())};
    net::thread_pool workers;
    net::thread_pool signin_workers;
    std::shared_ptr<Listener> listener;
    net::signal_set hangup{io};
};

Server::Server(const Settings& settings, const Secrets& secrets, store::Database& db)
    : impl_(std::make_unique<Impl>(settings, secrets, db)) {}

Server::~Server() {
    impl_->listener.reset();
    for (net::thread_pool* pool : {&impl_->workers, &impl_->signin_workers}) {
        pool->stop();
        pool->join();
    }
}

const rpc::Registry& Server::registry() const { return impl_->routes.registry(); }

int Server::bind() {
    const std::size_t descriptors = raise_descriptor_limit();
    const std::size_t reserve = limits::kReservedDescriptors;
    impl_->transport.max_connections =
        std::min(impl_->transport.max_connections,
                 descriptors > 2 * reserve ? descriptors - reserve : std::max<std::size_t>(1, descriptors / 4));
    boost::system::error_code ec;
    tcp::resolver resolver(impl_->io);
    const auto found = resolver.resolve(impl_->settings.listen_host(), std::to_string(impl_->settings.listen_port()),
                                        tcp::resolver::passive, ec);
    if (ec || found.empty()) return -1;
    tcp::acceptor acceptor(impl_->io);
    const tcp::endpoint endpoint = found.begin()->endpoint();
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    // A deep backlog: many devices connecting at once must not each wait out a retry.
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return -1;
    const int port = acceptor.local_endpoint().port();
    // From here on a SIGHUP reloads the certificate (and never ends the service).
    impl_->hangup.add(SIGHUP, ec);
    if (!ec) impl_->on_hangup();
    impl_->listener = std::make_shared<Listener>(impl_->io, std::move(acceptor), impl_->transport);
    return port;
}

bool Server::run() {
    if (!impl_->listener) return false;
    impl_->listener->start();
    std::vector<std::thread> extra;
    for (unsigned i = 1; i < io_threads(); ++i) extra.emplace_back([this] { impl_->io.run(); });
    impl_->io.run();
    for (auto& t : extra) t.join();
    return true;
}

void Server::stop() {
    boost::system::error_code ec;
    impl_->hangup.cancel(ec);
    if (impl_->listener) impl_->listener->stop();
    impl_->io.stop();
}

}  // namespace quenor::http
