// The few socket calls the loopback bridge makes itself, beyond what cpp-httplib does: waiting on
// many sockets at once, sends and receives that never block, closing with or without a reset.
// One interface; linux.socket_io.cpp or win32.socket_io.cpp is chosen by the build, and
// socket_endpoints.cpp holds the calls that read the same on both.
// Thread-safety: the functions are safe on different sockets from any thread.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#endif

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace korvale::bridge {

#ifdef _WIN32
using Socket = SOCKET;
#else
using Socket = int;
#endif

struct PollItem {
  Socket socket;
  bool want_write = false;  // readiness to read (or a closed or failed connection) is always asked
  // Filled by poll_sockets().
  bool readable = false;
  bool writable = false;
  bool failed = false;
};

// Waits until one of `items` can be read or written (as asked), or `timeout` passes, and fills
// their results. Returns false when the wait itself failed.
bool poll_sockets(std::span<PollItem> items, std::chrono::milliseconds timeout);

enum class IoStatus { kDone, kWouldBlock, kClosed, kFailed };

struct IoResult {
  IoStatus status;
  size_t bytes = 0;  // with kDone: how many were moved (at least one)
};

// One recv() / send() of at most `size` bytes. A send never raises a signal.
IoResult receive_some(Socket socket, char* buffer, size_t size);
IoResult send_some(Socket socket, const char* data, size_t size);

// Lets up to `backlog` connections wait to be accepted on the listening `socket`. Where the system
// keeps the backlog of the first listen() (Winsock), this does nothing and answers false.
bool widen_backlog(Socket socket, int backlog);

// The options of the bridge's listening socket, set before it is bound: the port is the bridge's
// alone while it listens. On Windows exclusive use (SO_EXCLUSIVEADDRUSE), so that no other
// program binds the same address and takes the browser's requests; on Linux SO_REUSEADDR only,
// which lets a restart bind the port again over the last run's closed connections but never a
// second listener, and no SO_REUSEPORT, which would share the port.
void set_listener_options(Socket socket);

// Sets how many bytes the system may hold for `socket` that the peer has not taken yet.
bool set_send_buffer(Socket socket, int bytes);

// Makes later receive_some()/send_some() on `socket` answer kWouldBlock instead of waiting.
bool set_non_blocking(Socket socket);

// Sends the end of data after what was sent so far; reading goes on.
void shutdown_sending(Socket socket);
// Ends receiving: a wait for data on `socket` wakes, and reads find the end of data.
void shutdown_receiving(Socket socket);
// Shuts the connection down both ways and closes the socket: the peer reads the end of data.
void close_gracefully(Socket socket);
// Closes the socket with a reset, discarding what was not yet sent: the peer sees an error at once.
void close_with_reset(Socket socket);

// The numeric address and port of the connection's far end or of its own end.
struct Endpoint {
  std::string address;
  int port = -1;
};
Endpoint peer_endpoint(Socket socket);
Endpoint local_endpoint(Socket socket);

// Two connected sockets of this process; a byte written to one end wakes a poll_sockets() that
// waits on the other. Both ends are non-blocking.
struct SocketPair {
  Socket first;
  Socket second;
};
std::optional<SocketPair> connected_pair();

}  // namespace korvale::bridge
