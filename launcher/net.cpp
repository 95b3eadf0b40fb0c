#include "net.hpp"

#include <initializer_list>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace net {

namespace {

#if defined(_WIN32)
using socklen = int;
using pollfd_t = WSAPOLLFD;
constexpr short kReadable = POLLRDNORM;
constexpr int kNoSignal = 0;  // Winsock raises no signal on a closed peer
constexpr int kCutBoth = SD_BOTH;
constexpr int kCutSending = SD_SEND;
int poll_sockets(pollfd_t* fds, unsigned long n) { return WSAPoll(fds, n, -1); }
bool interrupted() { return WSAGetLastError() == WSAEINTR; }
void close_socket(Socket s) { closesocket(s); }

// Winsock needs starting once per process. It is never cleaned up: the launcher ends its process
// without running exit handlers.
bool start_winsock() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}
#else
using socklen = socklen_t;
using pollfd_t = pollfd;
constexpr short kReadable = POLLIN;
constexpr int kNoSignal = MSG_NOSIGNAL;  // a closed peer is an error, not a SIGPIPE
constexpr int kCutBoth = SHUT_RDWR;
constexpr int kCutSending = SHUT_WR;
int poll_sockets(pollfd_t* fds, unsigned long n) { return ::poll(fds, n, -1); }
bool interrupted() { return errno == EINTR; }
void close_socket(Socket s) { ::close(s); }
bool start_winsock() { return true; }
#endif

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<unsigned short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

void send_small_writes_at_once(Socket s) {
    int on = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

#if defined(_WIN32)
// The connection on `listener` that `from` made: another program on this machine may connect to
// the listener too, and is turned away.
Socket accept_from(Socket listener, Socket from) {
    sockaddr_in want{};
    socklen size = sizeof want;
    if (::getsockname(from, reinterpret_cast<sockaddr*>(&want), &size) != 0) return kNoSocket;
    while (true) {
        sockaddr_in peer{};
        size = sizeof peer;
        const Socket s = ::accept(listener, reinterpret_cast<sockaddr*>(&peer), &size);
        if (s == kNoSocket || peer.sin_port == want.sin_port) return s;
        close_socket(s);
    }
}
#endif

}  // namespace

Socket listen_on_loopback(int& port) {
    if (!start_winsock()) return kNoSocket;
    const Socket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == kNoSocket) return kNoSocket;
    sockaddr_in addr = loopback(0);
    socklen size = sizeof addr;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, SOMAXCONN) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
        close_socket(s);
        return kNoSocket;
    }
    port = ntohs(addr.sin_port);
    return s;
}

Socket accept_connection(Socket listener) {
    const Socket s = ::accept(listener, nullptr, nullptr);
    if (s != kNoSocket) send_small_writes_at_once(s);
    return s;
}

long receive(Socket socket, char* data, std::size_t size) {
    while (true) {
        const long n = ::recv(socket, data, static_cast<int>(size), 0);
        if (n >= 0 || !interrupted()) return n;
    }
}

bool send_all(Socket socket, const char* data, std::size_t size) {
    constexpr std::size_t kMaxPiece = 1 << 30;  // Winsock takes an int
    while (size > 0) {
        const long n = ::send(socket, data, static_cast<int>(size < kMaxPiece ? size : kMaxPiece), kNoSignal);
        if (n < 0 && interrupted()) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void cut_sending(Socket socket) { ::shutdown(socket, kCutSending); }

void cut(Socket socket) { ::shutdown(socket, kCutBoth); }

void close(Socket socket) { close_socket(socket); }

bool make_bell(Bell& bell) {
#if defined(_WIN32)
    // Winsock has no socket pair: connect to a listener of our own and take the other end.
    int port = 0;
    const Socket listener = listen_on_loopback(port);
    if (listener == kNoSocket) return false;
    const Socket wake = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr = loopback(port);
    Socket ready = kNoSocket;
    if (wake != kNoSocket && ::connect(wake, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        ready = accept_from(listener, wake);
    close_socket(listener);
    if (ready == kNoSocket) {
        if (wake != kNoSocket) close_socket(wake);
        return false;
    }
    send_small_writes_at_once(wake);
    bell = {ready, wake};
    return true;
#else
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return false;
    bell = {pair[0], pair[1]};
    return true;
#endif
}

void ring(const Bell& bell) { ::send(bell.wake, "!", 1, kNoSignal); }

bool wait_readable(Socket socket, Socket before, Socket after) {
    // Only real sockets go to the wait: what each system does with an invalid one differs.
    pollfd_t fds[3] = {};
    int before_at = -1;
    unsigned long n = 0;
    const auto add = [&](Socket s) {
        fds[n].fd = s;
        fds[n].events = kReadable;
        return static_cast<int>(n++);
    };
    const int socket_at = add(socket);
    if (before != kNoSocket) before_at = add(before);
    if (after != kNoSocket) add(after);  // it only ends the wait: the socket beats it
    while (true) {
        const int got = poll_sockets(fds, n);
        if (got < 0 && interrupted()) continue;
        if (got <= 0 || (before_at >= 0 && fds[before_at].revents != 0)) return false;
        return fds[socket_at].revents != 0;
    }
}

}  // namespace net
