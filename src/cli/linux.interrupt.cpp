/*
 * Waits for SIGINT and SIGTERM on a thread of its own and passes each to on_request() as 128 plus
 * its number, so SIGINT (2) gives 130.
 */
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "cli/interrupt.h"

namespace korvale::cli {

struct Interrupt::Listener {
  sigset_t signals{};
  std::atomic<bool> closing{false};
  std::thread thread;
};

Interrupt::Interrupt() : listener_(std::make_unique<Listener>()) {
  sigemptyset(&listener_->signals);
  sigaddset(&listener_->signals, SIGINT);
  sigaddset(&listener_->signals, SIGTERM);
  // Blocked before the thread starts, because it inherits this mask and sigwait() needs the
  // signals blocked.
  pthread_sigmask(SIG_BLOCK, &listener_->signals, nullptr);
  listener_->thread = std::thread([this] {
    for (;;) {
      int received = 0;
      if (sigwait(&listener_->signals, &received) != 0 || listener_->closing.load())
        return;
      on_request(128 + received);
    }
  });
}

Interrupt::~Interrupt() {
  // Set before the wake-up signal, so the thread returns instead of taking it for a request.
  listener_->closing.store(true);
  pthread_kill(listener_->thread.native_handle(), SIGTERM);
  listener_->thread.join();
}

}  // namespace korvale::cli
