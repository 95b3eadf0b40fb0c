// The local page server: answers every request, on any path and with any method, with the page.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

// The headers of every answer, each sent once, after the status 200.
inline constexpr std::array<std::pair<const char*, const char*>, 4> kPageHeaders = {{
    {"Content-Type", "text/html; charset=utf-8"},
    {"Cache-Control", "no-store, no-cache, must-revalidate, max-age=0"},
    {"Pragma", "no-cache"},
    {"Expires", "0"},
}};

// Serves each connection on a thread of its own, for as long as its client keeps it open: there
// is no time-out and no limit on requests per connection. Requests are answered in order,
// pipelined ones included; a request's body is read and skipped, and nothing in a request
// (method, path, Range, ...) changes the answer. A HEAD request gets the headers alone.
class PageServer {
public:
    explicit PageServer(std::string_view page);
    // Ends every connection still open and waits for the server's threads to finish.
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    // Listens on 127.0.0.1 at a port the system picks and starts serving on a thread of its
    // own. Connections that arrive before that thread runs wait in the listener's queue.
    // False when the listener cannot be opened.
    bool start_on_loopback();

    int port() const { return port_; }
    // "http://127.0.0.1:<port>/"
    std::string page_url() const;

    // Closes the listener and every connection idle between requests at once, and lets requests
    // in progress finish (each connection closes after its answer) until `grace` has passed;
    // then returns whether or not they have. True when every connection had ended in time.
    bool shutdown_within(std::chrono::milliseconds grace);

    struct State;  // what the server's threads share; defined in page_server.cpp

private:
    std::shared_ptr<State> state_;  // shared with the threads, which end after us
    int port_ = -1;
};
