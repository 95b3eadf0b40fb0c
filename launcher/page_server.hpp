// The local page server: answers every request, on any path and with any method, with the page.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

// The headers of every answer, each set once (status 200 is the server's default).
inline constexpr std::array<std::pair<const char*, const char*>, 4> kPageHeaders = {{
    {"Content-Type", "text/html; charset=utf-8"},
    {"Cache-Control", "no-store, no-cache, must-revalidate, max-age=0"},
    {"Pragma", "no-cache"},
    {"Expires", "0"},
}};

class PageServer {
public:
    // `page` must outlive the process (the launcher passes the bytes built into it).
    explicit PageServer(std::string_view page);
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    // Listens on 127.0.0.1 at a port the system picks and starts serving on a thread of its
    // own. False when the listener cannot be opened.
    bool start_on_loopback();

    int port() const { return port_; }
    // "http://127.0.0.1:<port>/"
    std::string page_url() const;

    // Closes the listener and lets requests in progress finish until `grace` has passed, then
    // returns whether or not they have. Nothing waits beyond the deadline: connections still
    // open end with the process. True when everything finished in time.
    bool shutdown_within(std::chrono::milliseconds grace);

private:
    struct State;
    std::shared_ptr<State> state_;  // shared with the serve thread, which may outlive us
    int port_ = -1;
};
