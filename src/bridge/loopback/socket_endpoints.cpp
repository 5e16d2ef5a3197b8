// The socket calls that read the same on both platforms: a connection's endpoints and its close.
#include <cstdlib>

#include "bridge/loopback/socket_io.h"
#include "bridge/loopback/socket_native.h"

namespace korvale::bridge {
namespace {

Endpoint endpoint_of(const sockaddr_storage& address, native::AddressLength length) {
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  // The numeric flags keep this from looking up names, so it does not wait on a resolver and the
  // service text is a plain port number.
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service,
                  sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    // The default port of -1 marks failure; the Windows connected_pair() compares only ports above
    // 0, so two failed lookups never match.
    return {};
  }
  return {host, std::atoi(service)};
}

}  // namespace

void close_gracefully(Socket socket) {
  ::shutdown(socket, native::kShutBoth);
  native::close_socket(socket);
}

void close_with_reset(Socket socket) {
  // Linger on with a zero timeout turns the close into a reset, so it must be set before
  // close_socket().
  const linger reset{1, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset), sizeof reset);
  native::close_socket(socket);
}

Endpoint peer_endpoint(Socket socket) {
  sockaddr_storage address{};
  native::AddressLength length = sizeof address;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return {};
  return endpoint_of(address, length);
}

Endpoint local_endpoint(Socket socket) {
  sockaddr_storage address{};
  native::AddressLength length = sizeof address;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return {};
  return endpoint_of(address, length);
}

}  // namespace korvale::bridge
