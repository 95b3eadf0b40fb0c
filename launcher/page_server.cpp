#include "page_server.hpp"

#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "net.hpp"
#include "request_reader.hpp"

namespace {

// One prepared answer: the head then the page, sent with one write (a HEAD request gets the
// head part only).
struct Answer {
    std::string bytes;
    std::size_t head_size = 0;
};

Answer make_answer(std::string_view page, const char* connection) {
    Answer answer;
    answer.bytes = "HTTP/1.1 200 OK\r\n";
    for (const auto& [name, value] : kPageHeaders) answer.bytes += std::string(name) + ": " + value + "\r\n";
    answer.bytes += "Content-Length: " + std::to_string(page.size()) + "\r\n";
    if (connection) answer.bytes += std::string("Connection: ") + connection + "\r\n";
    answer.bytes += "\r\n";
    answer.head_size = answer.bytes.size();
    answer.bytes.append(page);
    return answer;
}

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace

struct PageServer::State {
    Answer kept_open;        // HTTP/1.1 keeps the connection open unless asked not to
    Answer kept_open_http10;  // HTTP/1.0 does only when it asked to
    Answer closing;
    net::Socket listener = net::kNoSocket;
    net::Bell stop_bell;   // rung at shutdown: the listener and idle connections close
    net::Bell abort_bell;  // rung when the server goes: every connection closes

    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;              // the serve thread and the connection threads not yet ended
    std::set<net::Socket> open;   // connections not yet closed, closed only under `mutex`

    void thread_ended() {
        std::lock_guard lock(mutex);
        --running;
        changed.notify_all();
    }
};

namespace {

using State = PageServer::State;

// Sends the answer to one request; false when the connection is to close (asked, or failed).
bool answer(const State& state, net::Socket socket, const RequestSeen& request) {
    const Answer& chosen = !request.keep_alive ? state.closing
                           : request.http10    ? state.kept_open_http10
                                               : state.kept_open;
    const std::size_t size = request.head_only ? chosen.head_size : chosen.bytes.size();
    return net::send_all(socket, chosen.bytes.data(), size) && request.keep_alive;
}

// Before closing, waits for the client to close its side (or for the server to go), reading
// and dropping what it still sends: closing with unread bytes would reset the connection and
// could destroy the last answer on its way.
void close_gently(State& state, net::Socket socket) {
    net::cut_sending(socket);
    char scrap[16384];
    while (net::wait_readable(socket, state.stop_bell.ready, state.abort_bell.ready) &&
           net::receive(socket, scrap, sizeof scrap) > 0) {
    }
}

void serve_connection(const std::shared_ptr<State>& state, net::Socket socket) {
    RequestReader reader;
    char buffer[16384];
    bool keep_open = true;
    while (keep_open) {
        RequestSeen request;
        while (keep_open && reader.next(request)) keep_open = answer(*state, socket, request);
        if (!keep_open) break;
        if (reader.take_continue_due() && !net::send_all(socket, kContinue.data(), kContinue.size())) break;

        // Between requests the shutdown closes the connection, unless the next request has begun
        // to arrive; within a request, only the server's end does.
        const net::Socket stop = reader.idle() ? state->stop_bell.ready : net::kNoSocket;
        if (!net::wait_readable(socket, state->abort_bell.ready, stop)) break;
        const long n = net::receive(socket, buffer, sizeof buffer);
        if (n <= 0) break;
        reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    if (!keep_open) close_gently(*state, socket);

    {
        std::lock_guard lock(state->mutex);
        state->open.erase(socket);
        net::close(socket);
    }
    state->thread_ended();
}

void start_connection(const std::shared_ptr<State>& state, net::Socket socket) {
    {
        std::lock_guard lock(state->mutex);
        ++state->running;
        state->open.insert(socket);
    }
    try {
        std::thread(serve_connection, state, socket).detach();
    } catch (const std::system_error&) {  // no thread to be had: the connection is dropped
        {
            std::lock_guard lock(state->mutex);
            state->open.erase(socket);
            net::close(socket);
        }
        state->thread_ended();
    }
}

// The serve thread: accepts connections until the shutdown, then closes the listener.
void serve(const std::shared_ptr<State>& state) {
    while (net::wait_readable(state->listener, state->stop_bell.ready)) {  // the shutdown wins
        const net::Socket socket = net::accept_connection(state->listener);
        if (socket != net::kNoSocket) start_connection(state, socket);
    }
    net::close(state->listener);
    state->thread_ended();
}

}  // namespace

PageServer::PageServer(std::string_view page) : state_(std::make_shared<State>()) {
    state_->kept_open = make_answer(page, nullptr);
    state_->kept_open_http10 = make_answer(page, "keep-alive");
    state_->closing = make_answer(page, "close");
}

PageServer::~PageServer() {
    if (state_->listener == net::kNoSocket) return;  // never served
    net::ring(state_->stop_bell);
    net::ring(state_->abort_bell);
    std::unique_lock lock(state_->mutex);
    for (net::Socket socket : state_->open) net::cut(socket);  // also ends a write in progress
    state_->changed.wait(lock, [this] { return state_->running == 0; });
    for (const net::Bell& bell : {state_->stop_bell, state_->abort_bell}) {
        net::close(bell.ready);
        net::close(bell.wake);
    }
}

bool PageServer::start_on_loopback() {
    State& state = *state_;
    const net::Socket listener = net::listen_on_loopback(port_);
    if (listener == net::kNoSocket) return false;
    if (!net::make_bell(state.stop_bell) || !net::make_bell(state.abort_bell)) {
        net::close(listener);
        return false;
    }
    state.listener = listener;
    state.running = 1;
    try {
        std::thread(serve, state_).detach();
    } catch (const std::system_error&) {
        state.running = 0;
        return false;
    }
    return true;
}

std::string PageServer::page_url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

bool PageServer::shutdown_within(std::chrono::milliseconds grace) {
    const auto deadline = std::chrono::steady_clock::now() + grace;
    net::ring(state_->stop_bell);
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_until(lock, deadline, [this] { return state_->running == 0; });
}
