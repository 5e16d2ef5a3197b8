// RawSocket: a TCP connection to 127.0.0.1 made with the system's socket calls, for tests that
// misbehave as no HTTP client would (a head sent a byte at a time) or read a stream as it comes,
// and a second listener's attempt to bind a port that is taken.
// Thread-safety: one thread per value.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace korvale::test {

class RawSocket {
 public:
  // Connects to 127.0.0.1:`port`; connected() says whether it did.
  explicit RawSocket(int port);
  ~RawSocket();
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  bool connected() const { return connected_; }
  // Sends `bytes`; false when the connection is gone.
  bool send(std::string_view bytes);
  // What arrives within `wait` (waiting only until the first bytes); empty when nothing did or the
  // connection is gone.
  std::string receive(std::chrono::milliseconds wait);
  // True once the peer has ended or reset the connection (what it sent before is read and
  // dropped). Does not wait.
  bool closed_by_peer();

 private:
  long long socket_;
  bool connected_ = false;
};

// Binds a listening socket to 127.0.0.1:`port` with every option that lets sockets share a port
// (SO_REUSEADDR, and SO_REUSEPORT where it exists), as another program trying to take the port
// would. True when that bind succeeded.
bool bind_shared(int port);

}  // namespace korvale::test
