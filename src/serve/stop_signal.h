// StopSignal: runs a stop action once, on a thread of its own, when the program is asked to end:
// SIGINT or SIGTERM on Linux; Ctrl-C, Ctrl-Break, the console closing, log-off or shut-down on
// Windows. Stopping so runs as ordinary code rather than inside a signal handler.
// Thread-safety: construct and destroy on the main thread; at most one exists at a time.
#pragma once

#include <functional>
#include <memory>

namespace korvale::serve {

class StopSignal {
 public:
  // Starts waiting.
  explicit StopSignal(std::function<void()> stop);
  // Ends the wait without running the stop action when no request came.
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

 private:
  struct Waiter;
  std::unique_ptr<Waiter> waiter_;
};

}  // namespace korvale::serve
