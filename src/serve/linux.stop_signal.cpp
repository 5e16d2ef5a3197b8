#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "serve/stop_signal.h"

namespace korvale::serve {
namespace {

// Set by SIGINT or SIGTERM. A signal handler may do little more than set a flag, so the waiter
// thread turns it into an ordinary call of the stop action. (Blocking the signals for sigwait
// instead would leave them blocked in every program the server starts.)
std::atomic<bool> g_stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void request_stop(int) {
  g_stop_requested = true;
}

}  // namespace

struct StopSignal::Waiter {
  std::atomic<bool> released{false};
  std::thread thread;
};

StopSignal::StopSignal(std::function<void()> stop) : waiter_(std::make_unique<Waiter>()) {
  std::signal(SIGINT, request_stop);
  std::signal(SIGTERM, request_stop);
  waiter_->thread = std::thread([waiter = waiter_.get(), stop = std::move(stop)] {
    while (!g_stop_requested && !waiter->released)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (g_stop_requested)
      stop();
  });
}

StopSignal::~StopSignal() {
  waiter_->released = true;
  waiter_->thread.join();
}

}  // namespace korvale::serve
