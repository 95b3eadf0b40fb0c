// The few socket calls the page server needs, the same on every system: a loopback listener,
// blocking reads and writes, and a wait that other threads can cut short. One implementation per
// system: net_posix.cpp and net_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace net {

#if defined(_WIN32)
using Socket = std::uintptr_t;  // a Winsock SOCKET
#else
using Socket = int;
#endif
inline constexpr Socket kNoSocket = static_cast<Socket>(-1);

// A TCP listener on 127.0.0.1 at a port the system picks; kNoSocket when it cannot be opened.
Socket listen_on_loopback(int& port);

// The next connection waiting on `listener`, with small writes sent at once; kNoSocket on error.
Socket accept_connection(Socket listener);

// Up to `size` bytes; 0 when the peer has closed, negative on error.
long receive(Socket socket, char* data, std::size_t size);

// All of `data`; false when the connection fails first.
bool send_all(Socket socket, const char* data, std::size_t size);

// Tells the peer nothing more will be sent (it reads the end of the stream); reading goes on.
void cut_sending(Socket socket);

// Ends the connection both ways without releasing the socket (its owner closes it).
void cut(Socket socket);

void close(Socket socket);

// A connected pair of loopback sockets: a byte written to `wake` makes `ready` readable for
// every waiter, and it stays readable, since nobody reads it.
struct Bell {
    Socket ready = kNoSocket;
    Socket wake = kNoSocket;
};
bool make_bell(Bell& bell);
void ring(const Bell& bell);

// Waits until `socket` is readable (or closed) or a bell (kNoSocket for none) has rung. True
// when the socket is to be read: `before` rung beats a readable socket, which beats `after` rung.
// False when the wait fails.
bool wait_readable(Socket socket, Socket before, Socket after = kNoSocket);

}  // namespace net
