#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "bridge/loopback/socket_io.h"

namespace korvale::bridge {
namespace {

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

IoResult io_result(ssize_t moved) {
  if (moved > 0)
    return {IoStatus::kDone, static_cast<size_t>(moved)};
  if (moved == 0)
    return {IoStatus::kClosed};
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
    return {IoStatus::kWouldBlock};
  return {IoStatus::kFailed};
}

}  // namespace

bool poll_sockets(std::span<PollItem> items, std::chrono::milliseconds timeout) {
  std::vector<pollfd> polled(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    polled[i].fd = items[i].socket;
    polled[i].events = static_cast<short>(POLLIN | (items[i].want_write ? POLLOUT : 0));
  }
  const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(timeout.count()));
  if (ready < 0)
    return errno == EINTR;
  for (size_t i = 0; i < items.size(); ++i) {
    const short got = polled[i].revents;
    items[i].readable = (got & (POLLIN | POLLHUP)) != 0;
    items[i].writable = (got & POLLOUT) != 0;
    items[i].failed = (got & (POLLERR | POLLNVAL)) != 0;
  }
  return true;
}

IoResult receive_some(Socket socket, char* buffer, size_t size) {
  return io_result(::recv(socket, buffer, size, 0));
}

IoResult send_some(Socket socket, const char* data, size_t size) {
  return io_result(::send(socket, data, size, kSendFlags));
}

bool widen_backlog(Socket socket, int backlog) {
  return ::listen(socket, backlog) == 0;  // a second listen() changes the backlog
}

void set_listener_options(Socket socket) {
  // SO_REUSEADDR lets a restarted bridge bind its kept port again while connections of the last
  // run wait out TIME_WAIT; on Linux it never lets a second socket bind a port that is listening.
  // SO_REUSEPORT, which would share the port with another socket of the same user, stays off.
  const int reuse = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
}

bool set_send_buffer(Socket socket, int bytes) {
  return ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

bool set_non_blocking(Socket socket) {
  const int flags = ::fcntl(socket, F_GETFL);
  return flags >= 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

void shutdown_sending(Socket socket) {
  ::shutdown(socket, SHUT_WR);
}

void shutdown_receiving(Socket socket) {
  ::shutdown(socket, SHUT_RD);
}

std::optional<SocketPair> connected_pair() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    return std::nullopt;
  if (!set_non_blocking(ends[0]) || !set_non_blocking(ends[1])) {
    ::close(ends[0]);
    ::close(ends[1]);
    return std::nullopt;
  }
  return SocketPair{ends[0], ends[1]};
}

}  // namespace korvale::bridge
