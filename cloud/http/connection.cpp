#include "http/connection.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

#include "core/log.hpp"
#include "http/limits.hpp"
#include "http/wire.hpp"

namespace quenor::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {

// Room for a whole head plus what a client may send right behind it.
constexpr std::size_t kBufferBytes = limits::kHeadBytes + 64 * 1024;

bool is_parse_error(const error_code& ec) {
    static const auto& http_category = bhttp::make_error_code(bhttp::error::bad_method).category();
    return ec.category() == http_category && ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message;
}

bool body_method(const std::string& m) { return m == "POST" || m == "PUT" || m == "PATCH"; }

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket&& socket, Transport& transport, bool counted)
        : stream_(std::move(socket)), transport_(transport), counted_(counted), buffer_(kBufferBytes) {
        if (counted_) ++transport_.open;
        error_code ec;
        const auto peer = stream_.socket().remote_endpoint(ec);
        if (!ec) remote_ = peer.address().to_string();
        stream_.socket().set_option(tcp::no_delay(true), ec);  // answers leave at once, not after a delayed ACK
    }
    ~Connection() {
        if (counted_) --transport_.open;
    }

    void start() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->wait_for_request(); });
    }

    // Beyond the connection cap: one clear answer, then the socket closes.
    void refuse_busy() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
            send_json(self->res_, 503, {{"message", text::kTooManyConnections}});
            self->res_.set_header("Retry-After", "1");
            add_cors_headers(self->res_);
            self->keep_alive_ = false;
            self->started_ = std::chrono::steady_clock::now();
            self->write();
        });
    }

private:
    // ---- reading ------------------------------------------------------------------------------
    void wait_for_request() {
        if (buffer_.size() > 0) return read_head();
        if (buffer_.capacity() > 4096) buffer_.shrink_to_fit();  // idle connections keep small buffers
        stream_.expires_after(limits::kIdle);
        stream_.async_read_some(buffer_.prepare(1024), [self = shared_from_this()](error_code ec, std::size_t n) {
            if (ec) return self->close();
            self->buffer_.commit(n);
            self->read_head();
        });
    }

    void read_head() {
        req_ = Request{};
        res_ = Response{};
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(limits::kHeadBytes));
        // The route's limit applies once the head names the route. (Not boost::none: this Beast
        // compares a Content-Length against an empty limit as if it were exceeded.)
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        stream_.expires_after(limits::kHeadDeadline);
        bhttp::async_read_header(stream_, buffer_, *parser_,
                                 [self = shared_from_this()](error_code ec, std::size_t) { self->on_head(ec); });
    }

    void on_head(error_code ec) {
        started_ = std::chrono::steady_clock::now();
        if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow) return refuse(431);
        if (is_parse_error(ec)) return refuse(400);
        if (ec) return close();
        const auto& head = parser_->get();
        if (head.target().size() > limits::kLineBytes) return refuse(414);
        std::size_t fields = 0;
        for (const auto& f : head) {
            if (++fields > limits::kHeaderFields || f.name_string().size() + f.value().size() + 4 > limits::kLineBytes)
                return refuse(431);
        }
        fill_request(head);
        keep_alive_ = head.keep_alive();
        plan_ = transport_.routes.plan(req_);

        const auto length = parser_->content_length();
        if (length && *length > plan_.body_limit) return too_large();
        parser_->body_limit(plan_.body_limit);
        if (parser_->is_done()) {
            // A body with neither a length nor chunks runs until the client stops sending.
            if (!length && !parser_->chunked() && body_method(req_.method)) return read_to_close();
            return dispatch();
        }
        if (beast::iequals(head[bhttp::field::expect], "100-continue")) return continue_then_read_body();
        read_body();
    }

    void fill_request(const bhttp::request<bhttp::string_body>& head) {
        req_.method = std::string(head.method_string());
        const std::string target(head.target());
        const auto q = target.find('?');
        req_.path = percent_decode(target.substr(0, q), false);
        if (q != std::string::npos) req_.params = parse_query(target.substr(q + 1));
        for (const auto& f : head)
            req_.headers.emplace(std::string(f.name_string()), percent_decode(std::string(f.value()), false));
        req_.remote_addr = remote_;
    }

    void continue_then_read_body() {
        static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        stream_.expires_after(limits::kBodyDeadline);
        net::async_write(stream_, net::buffer(kContinue), [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec) return self->close();
            self->read_body();
        });
    }

    void read_body() {
        stream_.expires_after(limits::kBodyDeadline);
        bhttp::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec == bhttp::error::body_limit) return self->too_large();
            if (is_parse_error(ec)) return self->refuse(400);
            if (ec) return self->close();
            self->req_.body = std::move(self->parser_->get().body());
            self->dispatch();
        });
    }

    void read_to_close() {
        keep_alive_ = false;
        req_.body = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        stream_.expires_after(limits::kBodyDeadline);
        read_more();
    }

    void read_more() {
        if (req_.body.size() > plan_.body_limit) return too_large();
        stream_.async_read_some(buffer_.prepare(64 * 1024), [self = shared_from_this()](error_code ec, std::size_t n) {
            self->buffer_.commit(n);
            self->req_.body += beast::buffers_to_string(self->buffer_.data());
            self->buffer_.consume(self->buffer_.size());
            if (ec == net::error::eof) return self->dispatch();
            if (ec) return self->close();
            self->read_more();
        });
    }

    // ---- answering ------------------------------------------------------------------------------
    void dispatch() {
        parser_.reset();
        stream_.expires_never();  // the route's own time is not the client's fault
        started_ = std::chrono::steady_clock::now();
        if (plan_.runs == Runs::InPlace) {
            transport_.routes.answer(req_, res_);
            return write();
        }
        auto& pool = plan_.runs == Runs::SignIn ? transport_.signin_workers : transport_.workers;
        net::post(pool, [self = shared_from_this()] {
            self->transport_.routes.answer(self->req_, self->res_);
            net::post(self->stream_.get_executor(), [self] { self->write(); });
        });
    }

    void too_large() {
        res_ = Response{};
        transport_.routes.too_large(req_, res_);
        keep_alive_ = false;
        write();
    }

    // Transport-level refusals: a head that is malformed or too large.
    void refuse(int status) {
        res_ = Response{};
        send_json(res_, status, {{"message", std::string(bhttp::obsolete_reason(bhttp::int_to_status(status)))}});
        add_cors_headers(res_);
        keep_alive_ = false;
        write();
    }

    void write() {
        keep_alive_ = keep_alive_ && ++served_ < limits::kKeepAliveMax;
        out_ = {};
        out_.version(11);
        out_.result(static_cast<unsigned>(res_.status));
        for (const auto& [name, value] : res_.headers) out_.set(name, value);
        if (keep_alive_)
            out_.set(bhttp::field::keep_alive, "timeout=" + std::to_string(limits::kIdle.count()) +
                                                  ", max=" + std::to_string(limits::kKeepAliveMax));
        else
            out_.set(bhttp::field::connection, "close");
        if (!res_.has_header("Content-Type") && !res_.body.empty()) out_.set(bhttp::field::content_type, "text/plain");
        const std::size_t size = res_.body.size();
        out_.content_length(size);
        if (req_.method != "HEAD") out_.body() = std::move(res_.body);
        log_request();
        stream_.expires_after(limits::kWriteBase + std::chrono::seconds(size / (32 * 1024)));
        bhttp::async_write(stream_, out_, [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec) return self->close();
            if (!self->keep_alive_) return self->finish();
            self->out_ = {};
            self->req_ = Request{};
            self->res_ = Response{};
            self->wait_for_request();
        });
    }

    void log_request() {
        const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
        log::info("request", {{"method", req_.method}, {"path", req_.path}, {"fn", Routes::function_of(req_)},
                              {"status", res_.status}, {"ms", std::round(ms * 100) / 100}, {"client", remote_}});
    }

    // ---- closing ------------------------------------------------------------------------------
    // The client may still be sending: stop writing, read and drop (limits::kDrainBytes).
    void finish() {
        error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.expires_after(limits::kDrain);
        drain();
    }

    void drain() {
        if (drained_ > limits::kDrainBytes) return close();
        buffer_.consume(buffer_.size());
        stream_.async_read_some(buffer_.prepare(64 * 1024), [self = shared_from_this()](error_code ec, std::size_t n) {
            if (ec) return self->close();
            self->drained_ += n;
            self->buffer_.commit(n);
            self->drain();
        });
    }

    void close() {
        error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.close();
    }

    beast::tcp_stream stream_;
    Transport& transport_;
    const bool counted_;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    bhttp::response<bhttp::string_body> out_;
    Request req_;
    Response res_;
    Plan plan_{0, Runs::InPlace};
    std::string remote_;
    bool keep_alive_ = true;
    std::size_t served_ = 0;
    std::size_t drained_ = 0;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace

Listener::Listener(net::io_context& io, tcp::acceptor acceptor, Transport& transport)
    : io_(io), acceptor_(std::move(acceptor)), retry_(io), transport_(transport) {}

void Listener::start() {
    net::dispatch(acceptor_.get_executor(), [self = shared_from_this()] { self->accept(); });
}

void Listener::stop() {
    net::post(acceptor_.get_executor(), [self = shared_from_this()] {
        error_code ec;
        self->acceptor_.close(ec);
        self->retry_.cancel();
    });
}

void Listener::accept() {
    acceptor_.async_accept(net::make_strand(io_), [self = shared_from_this()](error_code ec, tcp::socket socket) {
        self->on_accept(ec, std::move(socket));
    });
}

void Listener::on_accept(const error_code& ec, tcp::socket socket) {
    if (!acceptor_.is_open()) return;
    if (ec) {
        // Out of descriptors or a transient failure: try again shortly instead of spinning.
        retry_.expires_after(std::chrono::milliseconds(50));
        retry_.async_wait([self = shared_from_this()](error_code wait_ec) {
            if (!wait_ec) self->accept();
        });
        return;
    }
    if (transport_.open.load() >= transport_.max_connections) {
        if (transport_.refused++ % 1000 == 0)
            log::warn("connections_refused", {{"open", transport_.open.load()}, {"refused", transport_.refused.load()}});
        std::make_shared<Connection>(std::move(socket), transport_, false)->refuse_busy();
    } else {
        std::make_shared<Connection>(std::move(socket), transport_, true)->start();
    }
    accept();
}

}  // namespace quenor::http
