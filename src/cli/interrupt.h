// Interrupt: what Ctrl-C (and a request to end, such as SIGTERM) does while the command line runs.
// The request is noticed on a thread of its own, as ordinary code rather than inside a signal
// handler. Work that must not be cut short (an install, a removal) runs inside a Guard: a request
// then calls the guard's cancel action (an install's is the page's cancel path) and lets the work
// end by itself; the command line stops before its next step. Outside any guard nothing is at
// stake and the program ends at once. A second request ends the program at once, whatever runs.
// Thread-safety: every member may be called from any thread. At most one Interrupt exists.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/stop_requests.h"

namespace korvale::cli {

class Interrupt {
 public:
  // Starts listening.
  Interrupt();
  ~Interrupt();
  Interrupt(const Interrupt&) = delete;
  Interrupt& operator=(const Interrupt&) = delete;

  // Marks work that finishes or cancels itself rather than being cut short.
  class Guard {
   public:
    Guard(Interrupt& interrupt, std::function<void()> cancel);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    Interrupt& interrupt_;
  };

  // True once a request to end has arrived.
  bool requested() const { return exit_status_.load() != 0; }

  // The exit status the request asks for: 130 for Ctrl-C, 128 + the signal otherwise; 0 when
  // there was none.
  int exit_status() const { return exit_status_.load(); }

 private:
  // What the listening thread does with a request whose exit status is `status`.
  void on_request(int status);

  std::mutex mutex_;
  std::function<void()> cancel_;  // the running guard's action; empty outside a guard
  bool guarded_ = false;
  std::atomic<int> exit_status_{0};
  // Declared last: it stops listening, and waits for a running request, before the rest goes.
  std::unique_ptr<platform::StopRequests> listener_;
};

}  // namespace korvale::cli
