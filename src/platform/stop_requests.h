// StopRequests: turns the requests to end the program into calls of ordinary code on a thread of
// its own rather than work inside a signal handler: SIGINT or SIGTERM on Linux; Ctrl-C,
// Ctrl-Break, the console closing, log-off or shut-down on Windows. Every request is reported,
// with the exit status it asks for: 128 + the signal on Linux (130 for Ctrl-C), 130 on Windows.
// No signal is blocked, so programs started meanwhile inherit nothing unusual.
// Thread-safety: construct and destroy on one thread; at most one exists at a time.
#pragma once

#include <functional>
#include <memory>

namespace korvale::platform {

class StopRequests {
 public:
  // Starts listening; `on_request` runs once for each request that arrives.
  explicit StopRequests(std::function<void(int exit_status)> on_request);
  // Stops listening (a request that arrives later ends the program as by default) and waits for
  // a running `on_request`.
  ~StopRequests();
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;

  // The backend's own state.
  struct Listener;

 private:
  std::unique_ptr<Listener> listener_;
};

}  // namespace korvale::platform
