#include "http/connection.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>

#include "core/log.hpp"
#include "core/metrics.hpp"
#include "http/limits.hpp"
#include "http/wire.hpp"

namespace quenor::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = net::ip::tcp;
using boost::system::error_code;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
using Clock = std::chrono::steady_clock;

namespace {

// Room for a whole head plus what a client may send right behind it.
constexpr std::size_t kBufferBytes = limits::kHeadBytes + 64 * 1024;

bool is_parse_error(const error_code& ec) {
    static const auto& http_category = bhttp::make_error_code(bhttp::error::bad_method).category();
    return ec.category() == http_category && ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message;
}

bool body_method(const std::string& m) { return m == "POST" || m == "PUT" || m == "PATCH"; }

// The answer at the connection cap, as a Response the routes' writer would send.
Response busy_answer() {
    Response res;
    send_json(res, 503, {{"message", text::kTooManyConnections}});
    res.set_header("Retry-After", "1");
    add_cors_headers(res);
    return res;
}

// The same answer as bytes, for a caller refused without a connection of its own.
const std::string& busy_answer_bytes() {
    static const std::string bytes = [] {
        const Response res = busy_answer();
        bhttp::response<bhttp::string_body> out{bhttp::status::service_unavailable, 11};
        for (const auto& [name, value] : res.headers) out.set(name, value);
        out.set(bhttp::field::connection, "close");
        out.body() = res.body;
        out.prepare_payload();
        std::ostringstream ss;
        ss << out;
        return ss.str();
    }();
    return bytes;
}

// The answer to a caller that speaks plain HTTP to the HTTPS port, in plain HTTP so it can read it.
const std::string& plain_http_answer_bytes() {
    static const std::string bytes = [] {
        bhttp::response<bhttp::string_body> out{bhttp::status::bad_request, 11};
        out.set(bhttp::field::content_type, "application/json");
        out.set(bhttp::field::connection, "close");
        out.body() = nlohmann::json{{"message", text::kPlainHttpToHttps}}.dump();
        out.prepare_payload();
        std::ostringstream ss;
        ss << out;
        return ss.str();
    }();
    return bytes;
}

// A TLS connection starts with a handshake record; anything else is not TLS.
constexpr unsigned char kTlsHandshakeRecord = 0x16;

// Answers a caller 503 without waiting for anything: the answer fits any socket buffer, what the
// caller already sent is read and dropped (so closing sends no reset that could wipe the answer
// before it is read), and the socket closes.
// On the HTTPS port there is no time for a handshake: the socket just closes.
void refuse_at_once(tcp::socket& socket, bool tls) {
    error_code ec;
    socket.non_blocking(true, ec);
    if (!tls) socket.write_some(net::buffer(busy_answer_bytes()), ec);
    char sink[16 * 1024];
    for (int i = 0; i < 4 && !ec; ++i) socket.read_some(net::buffer(sink), ec);
    socket.shutdown(tcp::socket::shutdown_send, ec);
    socket.close(ec);
}

template <class Stream>
class Connection : public std::enable_shared_from_this<Connection<Stream>> {
    static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

public:
    // `tls` is the context a TLS stream was made with (kept for the connection's life, so a
    // certificate reloaded meanwhile leaves it working); nullptr for plain TCP.
    template <class... StreamArgs>
    Connection(Transport& transport, bool counted, std::shared_ptr<ssl::context> tls, StreamArgs&&... stream_args)
        : tls_(std::move(tls)),
          stream_(std::forward<StreamArgs>(stream_args)...),
          transport_(transport),
          counted_(counted),
          buffer_(kBufferBytes),
          pace_(transport.min_body_bytes_per_s, limits::kBodyPaceWindow),
          pace_timer_(stream_.get_executor()),
          share_(transport.bodies) {
        ++(counted_ ? transport_.open : transport_.refusing);
        error_code ec;
        const auto peer = lowest().socket().remote_endpoint(ec);
        if (!ec) remote_ = peer.address().to_string();
        lowest().socket().set_option(tcp::no_delay(true), ec);  // answers leave at once, not after a delayed ACK
    }
    ~Connection() { --(counted_ ? transport_.open : transport_.refusing); }

    // The first step; a TLS connection does its handshake first.
    void start() {
        net::dispatch(stream_.get_executor(),
                      [self = self()] { self->after_handshake([self] { self->wait_for_request(); }); });
    }

    // Beyond the connection cap: one clear answer, then the socket closes.
    void refuse_busy() {
        net::dispatch(stream_.get_executor(), [self = self()] {
            self->after_handshake([self] {
                self->res_ = busy_answer();
                self->keep_alive_ = false;
                self->started_ = Clock::now();
                self->write();
            });
        });
    }

private:
    std::shared_ptr<Connection> self() { return this->shared_from_this(); }
    beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

    // ---- the TLS handshake -----------------------------------------------------------------------
    // Runs `next` once the handshake is done (at once on plain TCP). The whole handshake, from
    // the accept to its last message, has the head's deadline: a caller that stalls is cut like
    // a slow head. Its first bytes are read before the handshake starts, so a caller speaking
    // plain HTTP gets a plain answer saying so instead of a TLS alert it cannot read.
    template <class Next>
    void after_handshake(Next next) {
        if constexpr (!kTls) {
            next();
        } else {
            lowest().expires_after(limits::kHeadDeadline);
            lowest().async_read_some(buffer_.prepare(16 * 1024), [self = self(), next](error_code ec, std::size_t n) {
                if (ec) return self->handshake_failed();
                self->buffer_.commit(n);
                if (static_cast<const unsigned char*>(self->buffer_.data().data())[0] != kTlsHandshakeRecord)
                    return self->refuse_plain_http();
                self->stream_.async_handshake(ssl::stream_base::server, self->buffer_.data(),
                                              [self, next](error_code ec, std::size_t used) {
                                                  if (ec) return self->handshake_failed();
                                                  self->buffer_.consume(used);
                                                  next();
                                              });
            });
        }
    }

    void handshake_failed() {
        ++transport_.handshakes_failed;
        close();
    }

    void refuse_plain_http() {
        ++transport_.handshakes_failed;
        raw_ = true;
        buffer_.consume(buffer_.size());
        lowest().expires_after(limits::kWriteBase);
        net::async_write(lowest(), net::buffer(plain_http_answer_bytes()), [self = self()](error_code ec, std::size_t) {
            if (ec) return self->close();
            self->finish();
        });
    }

    // ---- reading the head ---------------------------------------------------------------------
    void wait_for_request() {
        if (buffer_.size() > 0) return read_head();
        if (buffer_.capacity() > 4096) buffer_.shrink_to_fit();  // idle connections keep small buffers
        lowest().expires_after(limits::kIdle);
        stream_.async_read_some(buffer_.prepare(1024), [self = self()](error_code ec, std::size_t n) {
            if (ec) return self->close();
            self->buffer_.commit(n);
            self->read_head();
        });
    }

    // The head alone, into a parser without a body: nothing is set aside for a body before the
    // route has admitted the caller (a body parser reserves its declared length at once).
    void read_head() {
        req_ = Request{};
        res_ = Response{};
        head_parser_.emplace();
        head_parser_->header_limit(static_cast<std::uint32_t>(limits::kHeadBytes));
        // The route's limit applies once the head names the route. (Not boost::none: this Beast
        // compares a Content-Length against an empty limit as if it were exceeded.)
        head_parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        lowest().expires_after(limits::kHeadDeadline);
        bhttp::async_read_header(stream_, buffer_, *head_parser_,
                                 [self = self()](error_code ec, std::size_t) { self->on_head(ec); });
    }

    void on_head(error_code ec) {
        started_ = Clock::now();
        if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow) return refuse(431);
        if (is_parse_error(ec)) return refuse(400);
        if (ec) return close();
        const auto& head = head_parser_->get();
        if (head.target().size() > limits::kLineBytes) return refuse(414);
        std::size_t fields = 0;
        for (const auto& f : head) {
            if (++fields > limits::kHeaderFields || f.name_string().size() + f.value().size() + 4 > limits::kLineBytes)
                return refuse(431);
        }
        fill_request(head);
        keep_alive_ = head.keep_alive();
        plan_ = transport_.routes.plan(req_);
        // A caller without a key or token is answered now; its body is never read.
        if (!transport_.routes.admit(req_, res_)) return answer_unread();

        const auto length = head_parser_->content_length();
        if (length && *length > plan_.body_limit) return refuse_body(BodyRefusal::TooLarge);
        if (head_parser_->is_done()) {
            // A body with neither a length nor chunks runs until the client stops sending.
            if (!length && !head_parser_->chunked() && body_method(req_.method)) return read_to_close();
            head_parser_.reset();
            return dispatch();
        }
        // A declared length takes its whole share of the budget now; chunks take theirs as they come.
        if (length && !share_.grow_to(*length)) return refuse_body(BodyRefusal::Busy);
        body_parser_.emplace(std::move(*head_parser_));
        head_parser_.reset();
        body_parser_->body_limit(plan_.body_limit);
        if (beast::iequals(body_parser_->get()[bhttp::field::expect], "100-continue")) return continue_then_read_body();
        read_body();
    }

    void fill_request(const bhttp::request<bhttp::empty_body>& head) {
        req_.method = std::string(head.method_string());
        const std::string target(head.target());
        const auto q = target.find('?');
        req_.path = percent_decode(target.substr(0, q), false);
        if (q != std::string::npos) req_.params = parse_query(target.substr(q + 1));
        for (const auto& f : head)
            req_.headers.emplace(std::string(f.name_string()), percent_decode(std::string(f.value()), false));
        req_.remote_addr = remote_;
    }

    // ---- reading the body -------------------------------------------------------------------------
    void continue_then_read_body() {
        static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        lowest().expires_after(limits::kBodyDeadline);
        net::async_write(stream_, net::buffer(kContinue), [self = self()](error_code ec, std::size_t) {
            if (ec) return self->close();
            self->read_body();
        });
    }

    void read_body() {
        lowest().expires_after(limits::kBodyDeadline);  // the whole body; past it the socket closes
        const auto length = body_parser_->content_length();
        pace_.start(Clock::now(), length ? std::optional<std::uint64_t>(*length) : std::nullopt);
        read_some_body();
    }

    void read_some_body() {
        keep_pace();
        bhttp::async_read_some(stream_, buffer_, *body_parser_,
                               [self = self()](error_code ec, std::size_t n) { self->on_body_bytes(ec, n); });
    }

    void on_body_bytes(error_code ec, std::size_t n) {
        if (ec == net::error::operation_aborted && too_slow_) return refuse_body(BodyRefusal::TooSlow);
        too_slow_ = false;
        if (ec == bhttp::error::body_limit) return refuse_body(BodyRefusal::TooLarge);
        if (is_parse_error(ec)) return refuse(400);
        if (ec) return close();
        if (!share_.grow_to(body_parser_->get().body().size())) return refuse_body(BodyRefusal::Busy);
        pace_.arrived(n, Clock::now());
        if (!body_parser_->is_done()) return read_some_body();
        req_.body = std::move(body_parser_->get().body());
        body_parser_.reset();
        dispatch();
    }

    // The minimum pace: a timer for the current window's share. When it fires first, the pending
    // read is cancelled and the body refused (408); the stream's own deadline would close the
    // socket without an answer.
    void keep_pace() {
        if (!pace_.enforced() || pace_timer_.expiry() == pace_.deadline()) return;
        pace_timer_.expires_at(pace_.deadline());
        pace_timer_.async_wait([self = self(), due = pace_.deadline()](error_code ec) {
            if (ec || self->pace_.deadline() != due || !self->reading_body()) return;
            self->too_slow_ = true;
            self->lowest().cancel();
        });
    }

    bool reading_body() const { return body_parser_.has_value() || to_close_; }

    void read_to_close() {
        keep_alive_ = false;
        to_close_ = true;
        head_parser_.reset();
        req_.body = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        lowest().expires_after(limits::kBodyDeadline);
        pace_.start(Clock::now(), std::nullopt);
        read_more();
    }

    void read_more() {
        if (req_.body.size() > plan_.body_limit) return refuse_body(BodyRefusal::TooLarge);
        if (!share_.grow_to(req_.body.size())) return refuse_body(BodyRefusal::Busy);
        keep_pace();
        stream_.async_read_some(buffer_.prepare(64 * 1024), [self = self()](error_code ec, std::size_t n) {
            if (ec == net::error::operation_aborted && self->too_slow_) return self->refuse_body(BodyRefusal::TooSlow);
            self->too_slow_ = false;
            self->buffer_.commit(n);
            self->req_.body += beast::buffers_to_string(self->buffer_.data());
            self->buffer_.consume(self->buffer_.size());
            self->pace_.arrived(n, Clock::now());
            if (ec == net::error::eof) {
                self->to_close_ = false;
                return self->dispatch();
            }
            if (ec) return self->close();
            self->read_more();
        });
    }

    // ---- answering ------------------------------------------------------------------------------
    void dispatch() {
        pace_timer_.cancel();
        lowest().expires_never();  // the route's own time is not the client's fault
        started_ = Clock::now();
        if (plan_.runs == Runs::InPlace) {
            transport_.routes.answer(req_, res_);
            return answered();
        }
        auto& pool = plan_.runs == Runs::SignIn ? transport_.signin_workers : transport_.workers;
        net::post(pool, [self = self()] {
            self->transport_.routes.answer(self->req_, self->res_);
            net::post(self->stream_.get_executor(), [self] { self->answered(); });
        });
    }

    // The body has served its route: its memory and its share of the budget go back now, not
    // once the answer has been written to a client that may read slowly.
    void answered() {
        std::string().swap(req_.body);
        share_.release();
        write();
    }

    // A caller the head refused: answered at once, and the connection closes (what it still
    // sends is drained, never kept).
    void answer_unread() {
        head_parser_.reset();
        keep_alive_ = false;
        write();
    }

    // A body the transport stopped reading: too large, no room in the budget, or too slow.
    void refuse_body(BodyRefusal why) {
        pace_timer_.cancel();
        head_parser_.reset();
        body_parser_.reset();
        to_close_ = false;
        std::string().swap(req_.body);
        share_.release();
        res_ = Response{};
        transport_.routes.refuse_body(req_, why, res_);
        keep_alive_ = false;
        write();
    }

    // Transport-level refusals: a head that is malformed or too large.
    void refuse(int status) {
        head_parser_.reset();
        body_parser_.reset();
        res_ = Response{};
        send_json(res_, status, {{"message", std::string(bhttp::obsolete_reason(bhttp::int_to_status(status)))}});
        add_cors_headers(res_);
        keep_alive_ = false;
        write();
    }

    // ---- writing --------------------------------------------------------------------------------
    template <class Head>
    void fill_head(Head& out, std::uint64_t size) {
        out.version(11);
        out.result(static_cast<unsigned>(res_.status));
        for (const auto& [name, value] : res_.headers) out.set(name, value);
        if (keep_alive_)
            out.set(bhttp::field::keep_alive, "timeout=" + std::to_string(limits::kIdle.count()) +
                                                  ", max=" + std::to_string(limits::kKeepAliveMax));
        else
            out.set(bhttp::field::connection, "close");
        if (!res_.has_header("Content-Type") && size > 0) out.set(bhttp::field::content_type, "text/plain");
        out.content_length(size);
    }

    void write() {
        keep_alive_ = keep_alive_ && ++served_ < limits::kKeepAliveMax;
        if (res_.stream) return write_streamed();
        out_ = {};
        const std::size_t size = res_.body.size();
        fill_head(out_, size);
        if (req_.method != "HEAD") out_.body() = std::move(res_.body);
        log_request();
        lowest().expires_after(limits::kWriteBase + std::chrono::seconds(size / (32 * 1024)));
        bhttp::async_write(stream_, out_, [self = self()](error_code ec, std::size_t) {
            if (ec) return self->close();
            self->written();
        });
    }

    // A body in pieces (a stored file): the head, then each piece as it is read and written, so
    // the connection holds one piece and no worker while the client reads.
    void write_streamed() {
        streamed_head_.emplace();
        fill_head(*streamed_head_, res_.stream->size());
        log_request();
        streamed_serializer_.emplace(*streamed_head_);
        lowest().expires_after(limits::kWriteBase);
        bhttp::async_write_header(stream_, *streamed_serializer_, [self = self()](error_code ec, std::size_t) {
            if (ec) return self->close();
            if (self->req_.method == "HEAD") return self->written();
            self->next_piece();
        });
    }

    void next_piece() {
        if (streamed_ >= res_.stream->size()) return written();
        net::post(transport_.workers, [self = self()] {
            std::optional<std::string> piece;
            try {
                piece = self->res_.stream->next();
            } catch (const std::exception& e) {
                log::warn("answer_cut_short", {{"path", self->req_.path}, {"detail", e.what()}});
            }
            net::post(self->stream_.get_executor(),
                      [self, piece = std::move(piece)]() mutable { self->write_piece(std::move(piece)); });
        });
    }

    void write_piece(std::optional<std::string> piece) {
        // A piece that cannot be read: the client sees a body shorter than announced.
        if (!piece || piece->empty()) return close();
        piece_ = std::move(*piece);
        lowest().expires_after(limits::kWriteBase + std::chrono::seconds(piece_.size() / (32 * 1024)));
        net::async_write(stream_, net::buffer(piece_), [self = self()](error_code ec, std::size_t n) {
            // A client that went away, or stopped reading for the write deadline: no piece more is read.
            if (ec) return self->close();
            self->streamed_ += n;
            std::string().swap(self->piece_);
            self->next_piece();
        });
    }

    // The answer is out: the next request on this connection, or the end.
    void written() {
        if (!keep_alive_) return finish();
        out_ = {};
        streamed_serializer_.reset();
        streamed_head_.reset();
        streamed_ = 0;
        req_ = Request{};
        res_ = Response{};
        wait_for_request();
    }

    void log_request() {
        const auto ms = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
        metrics::request_answered(Routes::counted_as(req_), res_.status, ms / 1000);
        log::info("request", {{"method", req_.method},
                              {"path", req_.path},
                              {"fn", Routes::function_of(req_)},
                              {"status", res_.status},
                              {"ms", std::round(ms * 100) / 100},
                              {"client", remote_}});
    }

    // ---- closing ------------------------------------------------------------------------------
    // The client may still be sending: stop writing, read and drop (limits::kDrainBytes).
    void finish() {
        res_ = Response{};  // a streamed source lets its file go
        error_code ec;
        lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
        lowest().expires_after(limits::kDrain);
        drain();
    }

    void drain() {
        if (drained_ > limits::kDrainBytes) return close();
        buffer_.consume(buffer_.size());
        auto on_read = [self = self()](error_code ec, std::size_t n) {
            if (ec) return self->close();
            self->drained_ += n;
            self->buffer_.commit(n);
            self->drain();
        };
        // What a caller sent outside TLS is read as it came.
        if (raw_)
            lowest().async_read_some(buffer_.prepare(64 * 1024), std::move(on_read));
        else
            stream_.async_read_some(buffer_.prepare(64 * 1024), std::move(on_read));
    }

    void close() {
        pace_timer_.cancel();
        error_code ec;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ec);
        lowest().close();
    }

    std::shared_ptr<ssl::context> tls_;
    Stream stream_;
    Transport& transport_;
    bool raw_ = false;  // answered outside TLS (plain HTTP to the HTTPS port)
    const bool counted_;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::empty_body>> head_parser_;
    std::optional<bhttp::request_parser<bhttp::string_body>> body_parser_;
    bool to_close_ = false;  // reading a body that ends when the client stops sending
    BodyPace pace_;
    net::steady_timer pace_timer_;
    bool too_slow_ = false;
    BodyBudget::Share share_;
    bhttp::response<bhttp::string_body> out_;
    std::optional<bhttp::response<bhttp::empty_body>> streamed_head_;
    std::optional<bhttp::response_serializer<bhttp::empty_body>> streamed_serializer_;
    std::string piece_;
    std::uint64_t streamed_ = 0;
    Request req_;
    Response res_;
    Plan plan_{0, Runs::InPlace};
    std::string remote_;
    bool keep_alive_ = true;
    std::size_t served_ = 0;
    std::size_t drained_ = 0;
    Clock::time_point started_;
};

using PlainConnection = Connection<beast::tcp_stream>;
using TlsConnection = Connection<TlsStream>;

std::shared_ptr<TlsConnection> make_tls_connection(Transport& transport, tcp::socket socket, bool counted) {
    auto context = transport.tls->current();
    ssl::context& ctx = *context;
    return std::make_shared<TlsConnection>(transport, counted, std::move(context), std::move(socket), ctx);
}

int open_spare() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

bool out_of_descriptors(const error_code& ec) {
    return ec == net::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system;
}

}  // namespace

Listener::Listener(net::io_context& io, tcp::acceptor acceptor, Transport& transport)
    : io_(io), acceptor_(std::move(acceptor)), retry_(io), transport_(transport), spare_(open_spare()) {}

Listener::~Listener() {
    if (spare_ >= 0) ::close(spare_);
}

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
        if (out_of_descriptors(ec) && refuse_with_spare()) return accept();
        // A transient failure, or not even the spare descriptor to answer with: try again shortly
        // instead of spinning.
        retry_.expires_after(std::chrono::milliseconds(50));
        retry_.async_wait([self = shared_from_this()](error_code wait_ec) {
            if (!wait_ec) self->accept();
        });
        return;
    }
    if (transport_.open.load() >= transport_.max_connections)
        refuse(std::move(socket));
    else if (transport_.tls)
        make_tls_connection(transport_, std::move(socket), true)->start();
    else
        std::make_shared<PlainConnection>(transport_, true, nullptr, std::move(socket))->start();
    accept();
}

void Listener::refuse(tcp::socket socket) {
    if (transport_.refused++ % 1000 == 0)
        log::warn("connections_refused", {{"open", transport_.open.load()}, {"refused", transport_.refused.load()}});
    if (transport_.refusing.load() >= limits::kRefusalSlots)
        refuse_at_once(socket, transport_.tls != nullptr);
    else if (transport_.tls)
        make_tls_connection(transport_, std::move(socket), false)->refuse_busy();
    else
        std::make_shared<PlainConnection>(transport_, false, nullptr, std::move(socket))->refuse_busy();
}

bool Listener::refuse_with_spare() {
    if (spare_ < 0) spare_ = open_spare();
    if (spare_ < 0) return false;
    ::close(spare_);
    spare_ = -1;
    error_code ec;
    tcp::socket socket(io_);
    acceptor_.non_blocking(true, ec);
    if (!ec) acceptor_.accept(socket, ec);
    error_code ignored;
    acceptor_.non_blocking(false, ignored);
    if (!ec) {
        ++transport_.refused;
        refuse_at_once(socket, transport_.tls != nullptr);
    }
    spare_ = open_spare();
    return spare_ >= 0 && (!ec || ec == net::error::would_block);
}

}  // namespace quenor::http
