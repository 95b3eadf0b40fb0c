// The transport: accepts sockets and serves each connection as a chain of asynchronous steps
// (wait for a request, read its head, admit it, read its body, answer, write), all on the event
// loop. Only the route's work, and each piece of a streamed answer, moves to the worker pool.
// Every step has a deadline and every read a size limit, so a slow or oversized request costs a
// socket and a bounded buffer, never a thread; a caller without a key or token is answered from
// the head alone, and the bodies of those who pass share one budget and must keep moving.
//
// A connection is a template over its stream (connection.cpp): plain TCP, or TLS over it. A TLS
// connection does its handshake first, under the head's deadline, then takes the same steps with
// the same deadlines and limits.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "http/body_limits.hpp"
#include "http/routes.hpp"
#include "http/tls.hpp"

namespace quenor::http {

struct Transport {
    Routes& routes;
    boost::asio::thread_pool& workers;         // database work (`threads`)
    boost::asio::thread_pool& signin_workers;  // password hashing
    std::size_t max_connections;
    BodyBudget& bodies;                // max_body_bytes_in_flight
    std::size_t min_body_bytes_per_s;  // 0: no minimum pace
    std::atomic<std::size_t> open{0};
    std::atomic<std::size_t> refusing{0};  // connections being answered 503 at the cap
    std::atomic<std::size_t> refused{0};
    // HTTPS: the contexts new connections take; nullptr for plain HTTP.
    TlsContexts* tls = nullptr;
    std::atomic<std::uint64_t> handshakes_failed{0};  // failed, cut at the deadline, or plain HTTP
};

class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(boost::asio::io_context& io, boost::asio::ip::tcp::acceptor acceptor, Transport& transport);
    ~Listener();
    void start();
    void stop();

private:
    void accept();
    void on_accept(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);
    void refuse(boost::asio::ip::tcp::socket socket);
    // Out of descriptors: lets the spare one go, accepts the caller waiting first, answers it 503
    // and closes it, then takes the spare again. False when that could not be done.
    bool refuse_with_spare();

    boost::asio::io_context& io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_;
    Transport& transport_;
    int spare_ = -1;  // a descriptor held in reserve (/dev/null)
};

}  // namespace quenor::http
