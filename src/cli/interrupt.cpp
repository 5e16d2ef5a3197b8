/*
 * Decides what a request to end does. The first one records its exit status, then calls the
 * current guard's cancel action or, outside a guard, ends the process. Guards and requests meet
 * under one mutex.
 */
#include "cli/interrupt.h"

#include <cstdio>
#include <cstdlib>

namespace korvale::cli {
namespace {

[[noreturn]] void end_now(int status) {
  std::fflush(stdout);
  std::fputs("\nkorvale: interrupted\n", stderr);
  std::fflush(stderr);
  // Skips destructors and exit handlers, hence the flushing by hand above.
  std::_Exit(status);
}

}  // namespace

Interrupt::Interrupt()
    : listener_(
          std::make_unique<platform::StopRequests>([this](int status) { on_request(status); })) {}

Interrupt::~Interrupt() = default;

Interrupt::Guard::Guard(Interrupt& interrupt, std::function<void()> cancel)
    : interrupt_(interrupt) {
  std::lock_guard lock(interrupt_.mutex_);
  interrupt_.guarded_ = true;
  interrupt_.cancel_ = std::move(cancel);
}

Interrupt::Guard::~Guard() {
  // Waits for a cancel action that is running, since it may refer to what ends with the guard.
  std::lock_guard lock(interrupt_.mutex_);
  interrupt_.guarded_ = false;
  interrupt_.cancel_ = nullptr;
}

void Interrupt::on_request(int status) {
  int none = 0;
  // Only the first request replaces 0; a later one exits with that first status without taking the
  // mutex.
  if (!exit_status_.compare_exchange_strong(none, status))
    end_now(exit_status_.load());
  std::lock_guard lock(mutex_);
  if (!guarded_)
    end_now(status);
  if (cancel_)
    cancel_();
}

}  // namespace korvale::cli
