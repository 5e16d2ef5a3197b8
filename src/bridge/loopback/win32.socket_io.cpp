// Winsock has no socketpair() and no signals on send; WSAPoll stands for poll(). Winsock is
// started by cpp-httplib before any server socket exists.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <vector>

#include "bridge/loopback/socket_io.h"

namespace korvale::bridge {
namespace {

IoResult io_result(int moved) {
  if (moved > 0)
    return {IoStatus::kDone, static_cast<size_t>(moved)};
  if (moved == 0)
    return {IoStatus::kClosed};
  const int error = WSAGetLastError();
  if (error == WSAEWOULDBLOCK || error == WSAEINTR)
    return {IoStatus::kWouldBlock};
  return {IoStatus::kFailed};
}

int chunk(size_t size) {
  constexpr size_t kLargest = 1 << 30;
  return static_cast<int>(size < kLargest ? size : kLargest);
}

bool same_endpoint(const Endpoint& a, const Endpoint& b) {
  return a.port > 0 && a.port == b.port && a.address == b.address;
}

}  // namespace

bool poll_sockets(std::span<PollItem> items, std::chrono::milliseconds timeout) {
  std::vector<WSAPOLLFD> polled(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    polled[i].fd = items[i].socket;
    polled[i].events = static_cast<SHORT>(POLLRDNORM | (items[i].want_write ? POLLWRNORM : 0));
  }
  const int ready =
      WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), static_cast<INT>(timeout.count()));
  if (ready == SOCKET_ERROR)
    return false;
  for (size_t i = 0; i < items.size(); ++i) {
    const SHORT got = polled[i].revents;
    items[i].readable = (got & (POLLRDNORM | POLLHUP)) != 0;
    items[i].writable = (got & POLLWRNORM) != 0;
    items[i].failed = (got & (POLLERR | POLLNVAL)) != 0;
  }
  return true;
}

IoResult receive_some(Socket socket, char* buffer, size_t size) {
  return io_result(::recv(socket, buffer, chunk(size), 0));
}

IoResult send_some(Socket socket, const char* data, size_t size) {
  return io_result(::send(socket, data, chunk(size), 0));
}

bool widen_backlog(Socket, int) {
  return false;  // Winsock keeps the first backlog: the build sets cpp-httplib's instead
}

void set_listener_options(Socket socket) {
  // Only this option: with SO_REUSEADDR set first, Windows refuses SO_EXCLUSIVEADDRUSE, and another
  // program could bind the same port.
  const BOOL exclusive = TRUE;
  ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
}

bool set_send_buffer(Socket socket, int bytes) {
  return ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes),
                      sizeof bytes) == 0;
}

bool set_non_blocking(Socket socket) {
  u_long on = 1;
  return ::ioctlsocket(socket, FIONBIO, &on) == 0;
}

void shutdown_sending(Socket socket) {
  ::shutdown(socket, SD_SEND);
}

void shutdown_receiving(Socket socket) {
  ::shutdown(socket, SD_RECEIVE);
}

// A loopback TCP connection to ourselves: a listener on a free port, one connect, one accept.
// Another program could connect to the listener first, so the accepted end must be our own.
std::optional<SocketPair> connected_pair() {
  const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET)
    return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  SOCKET connecting = INVALID_SOCKET;
  SOCKET accepted = INVALID_SOCKET;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
      ::listen(listener, 1) == 0) {
    connecting = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (connecting != INVALID_SOCKET &&
        ::connect(connecting, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      accepted = ::accept(listener, nullptr, nullptr);
    }
  }
  ::closesocket(listener);
  if (accepted != INVALID_SOCKET &&
      same_endpoint(peer_endpoint(accepted), local_endpoint(connecting)) &&
      set_non_blocking(accepted) && set_non_blocking(connecting)) {
    return SocketPair{accepted, connecting};
  }
  if (accepted != INVALID_SOCKET)
    ::closesocket(accepted);
  if (connecting != INVALID_SOCKET)
    ::closesocket(connecting);
  return std::nullopt;
}

}  // namespace korvale::bridge
