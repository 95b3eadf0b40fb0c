// The transport: accepts sockets and serves each connection as a chain of asynchronous steps
// (wait for a request, read its head, read its body, answer, write), all on the event loop.
// Only the route's work moves to the worker pool. Every step has a deadline and every read a
// size limit, so a slow or oversized request costs a socket and a bounded buffer, never a thread.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <memory>

#include "http/routes.hpp"

namespace quenor::http {

struct Transport {
    Routes& routes;
    boost::asio::thread_pool& workers;          // database work (`threads`)
    boost::asio::thread_pool& signin_workers;   // password hashing
    std::size_t max_connections;
    std::atomic<std::size_t> open{0};
    std::atomic<std::size_t> refused{0};
};

class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(boost::asio::io_context& io, boost::asio::ip::tcp::acceptor acceptor, Transport& transport);
    void start();
    void stop();

private:
    void accept();
    void on_accept(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);

    boost::asio::io_context& io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_;
    Transport& transport_;
};

}  // namespace quenor::http
