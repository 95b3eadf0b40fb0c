#include "page_server.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <httplib.h>

struct PageServer::State {
    httplib::Server http;
    std::mutex mutex;
    std::condition_variable changed;
    bool serve_ended = false;
};

PageServer::PageServer(std::string_view page) : state_(std::make_shared<State>()) {
    // One handler for every path, under every method a browser can send; the method, path,
    // query, headers and body of the request are not looked at. Routes rather than a handler
    // ahead of routing, because routing first reads the request's body: a body left unread would
    // be taken for the next request and end the connection. (httplib answers 400 to the methods
    // it has no routes for, CONNECT and TRACE, and to unknown ones; browsers never send them.)
    const auto answer = [page](const httplib::Request&, httplib::Response& res) {
        for (const auto& [name, value] : kPageHeaders) res.set_header(name, value);
        res.body.assign(page.data(), page.size());
    };
    auto& http = state_->http;
    http.Get(".*", answer);  // HEAD too
    http.Post(".*", answer);
    http.Put(".*", answer);
    http.Patch(".*", answer);
    http.Delete(".*", answer);
    http.Options(".*", answer);
}

PageServer::~PageServer() = default;

bool PageServer::start_on_loopback() {
    port_ = state_->http.bind_to_any_port("127.0.0.1");
    if (port_ < 0) return false;

    // The thread owns a share of the state, so returning from main while it still runs is safe.
    std::thread([state = state_] {
        state->http.listen_after_bind();  // ends once stopped; the result is not needed
        std::lock_guard lock(state->mutex);
        state->serve_ended = true;
        state->changed.notify_all();
    }).detach();

    // stop() does nothing before the accept loop runs, so let it start first. Connections that
    // arrive meanwhile wait in the listener's queue.
    while (!state_->http.is_running()) {
        std::unique_lock lock(state_->mutex);
        if (state_->serve_ended) return false;
        state_->changed.wait_for(lock, std::chrono::milliseconds(1));
    }
    return true;
}

std::string PageServer::page_url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

bool PageServer::shutdown_within(std::chrono::milliseconds grace) {
    const auto deadline = std::chrono::steady_clock::now() + grace;
    // Closes the listener at once; the serve thread then waits for its workers, which an idle
    // keep-alive connection or a slow request can hold for seconds. We wait for the deadline only.
    state_->http.stop();
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_until(lock, deadline, [this] { return state_->serve_ended; });
}
