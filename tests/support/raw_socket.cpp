/*
 * Wraps the system's TCP calls, Winsock or POSIX, behind one small set of names, so that the code
 * below differs little between systems. A connection is opened in the constructor and closed in
 * the destructor; in between, receive() waits a limited time for bytes, while closed_by_peer()
 * drains what is there without waiting. bind_shared() stands apart and uses a socket of its own,
 * gone before it returns.
 */
#include "support/raw_socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>

namespace korvale::test {
namespace {

#ifdef _WIN32
using Native = SOCKET;
constexpr Native kNone = INVALID_SOCKET;
constexpr int kSendFlags = 0;
void close_native(Native socket) {
  ::closesocket(socket);
}
bool would_block() {
  return WSAGetLastError() == WSAEWOULDBLOCK;
}
// Winsock is started once for the test program.
void start_sockets() {
  // The static's initializer runs on the first call only, so each socket-making function can call
  // this freely.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}
#else
using Native = int;
constexpr Native kNone = -1;
// Sending on a closed connection then fails with an error instead of raising SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
void close_native(Native socket) {
  ::close(socket);
}
// Reads the error of the last socket call, so nothing may come between that call and this one.
bool would_block() {
  return errno == EAGAIN || errno == EWOULDBLOCK;
}
void start_sockets() {}
#endif

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<unsigned short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

void set_flag(Native socket, int option) {
  const int yes = 1;
  ::setsockopt(socket, SOL_SOCKET, option, reinterpret_cast<const char*>(&yes), sizeof yes);
}

}  // namespace

RawSocket::RawSocket(int port) {
  start_sockets();
  const Native socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // long long holds a SOCKET as well as an int; casting back to Native gives kNone again for a
  // failed socket.
  socket_ = static_cast<long long>(socket);
  if (socket == kNone)
    return;
  const sockaddr_in address = loopback(port);
  connected_ = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

RawSocket::~RawSocket() {
  if (static_cast<Native>(socket_) != kNone)
    close_native(static_cast<Native>(socket_));
}

// A send that takes only part of the bytes counts as a failure too.
bool RawSocket::send(std::string_view bytes) {
  return ::send(static_cast<Native>(socket_), bytes.data(), static_cast<int>(bytes.size()),
                kSendFlags) == static_cast<int>(bytes.size());
}

std::string RawSocket::receive(std::chrono::milliseconds wait) {
  const Native socket = static_cast<Native>(socket_);
#ifdef _WIN32
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(socket, &readable);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(wait).count();
  // The wait is split into seconds and microseconds: 1500 ms is 1500000 microseconds, so 1 and
  // 500000.
  timeval limit{static_cast<long>(micros / 1000000), static_cast<long>(micros % 1000000)};
  if (::select(0, &readable, nullptr, nullptr, &limit) <= 0)
    return {};
#else
  pollfd readable{socket, POLLIN, 0};
  if (::poll(&readable, 1, static_cast<int>(wait.count())) <= 0)
    return {};
#endif
  char buffer[4096];
  const auto got = ::recv(socket, buffer, sizeof buffer, 0);
  // Zero (the peer ended the stream) and an error both give the empty text; closed_by_peer() tells
  // them from silence.
  return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

bool RawSocket::closed_by_peer() {
  char buffer[512];
  for (;;) {
#ifdef _WIN32
    u_long available = 0;
    if (::ioctlsocket(static_cast<Native>(socket_), FIONREAD, &available) != 0)
      return true;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(static_cast<Native>(socket_), &readable);
    timeval none{0, 0};
    // Asks first with a zero time limit, because recv on this blocking socket would wait if
    // nothing had arrived.
    if (::select(0, &readable, nullptr, nullptr, &none) <= 0)
      return false;
    const int got = ::recv(static_cast<Native>(socket_), buffer, sizeof buffer, 0);
#else
    const auto got = ::recv(static_cast<Native>(socket_), buffer, sizeof buffer, MSG_DONTWAIT);
#endif
    if (got > 0)
      continue;
    if (got == 0)
      return true;
    // Having nothing to read yet means the connection is still open; another error, such as a
    // reset, means it is gone.
    return !would_block();
  }
}

bool bind_shared(int port) {
  start_sockets();
  const Native socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket == kNone)
    return false;
  set_flag(socket, SO_REUSEADDR);
#ifdef SO_REUSEPORT
  set_flag(socket, SO_REUSEPORT);
#endif
  const sockaddr_in address = loopback(port);
  // Listening is part of the test, since a port conflict may show only there.
  const bool bound =
      ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::listen(socket, 1) == 0;
  close_native(socket);
  return bound;
}

}  // namespace korvale::test
