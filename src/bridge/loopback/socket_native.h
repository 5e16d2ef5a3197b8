// The few names in which Winsock and the POSIX socket calls differ, for the socket code both
// platforms share (socket_endpoints.cpp). Only the bridge's socket files include it.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "bridge/loopback/socket_io.h"

namespace korvale::bridge::native {

#ifdef _WIN32
using AddressLength = int;
inline constexpr int kShutBoth = SD_BOTH;
inline void close_socket(Socket socket) {
  ::closesocket(socket);
}
#else
using AddressLength = socklen_t;
inline constexpr int kShutBoth = SHUT_RDWR;
inline void close_socket(Socket socket) {
  ::close(socket);
}
#endif

}  // namespace korvale::bridge::native
