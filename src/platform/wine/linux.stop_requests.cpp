// The signal handler writes the signal's number to a pipe, the one thing it may safely do; the
// listener thread reads it and runs the request as ordinary code. (Blocking the signals for
// sigwait instead would leave them blocked in every program started meanwhile.)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/stop_requests.h"

namespace korvale::platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};
// Written by the destructor: the listener ends.
constexpr unsigned char kClosing = 0;

std::atomic<int> g_pipe_input{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_signal(int number) {
  const int saved_errno = errno;
  const auto byte = static_cast<unsigned char>(number);
  if (const int input = g_pipe_input.load(); input >= 0) [[maybe_unused]]
    const ssize_t written = ::write(input, &byte, 1);
  errno = saved_errno;
}

}  // namespace

struct StopRequests::Listener {
  int pipe_ends[2] = {-1, -1};
  struct sigaction previous[std::size(kSignals)] = {};
  std::thread thread;
};

StopRequests::StopRequests(std::function<void(int exit_status)> on_request)
    : listener_(std::make_unique<Listener>()) {
  if (::pipe2(listener_->pipe_ends, O_CLOEXEC) != 0) {
    std::perror("internal fault: no pipe for the stop requests");
    std::abort();
  }
  g_pipe_input.store(listener_->pipe_ends[1]);
  struct sigaction action {};
  action.sa_handler = on_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kSignals); ++i)
    ::sigaction(kSignals[i], &action, &listener_->previous[i]);
  listener_->thread = std::thread([output = listener_->pipe_ends[0], on_request] {
    for (;;) {
      unsigned char number = kClosing;
      const ssize_t got = ::read(output, &number, 1);
      if (got < 0 && errno == EINTR)
        continue;
      if (got != 1 || number == kClosing)
        return;
      on_request(128 + number);
    }
  });
}

StopRequests::~StopRequests() {
  for (size_t i = 0; i < std::size(kSignals); ++i)
    ::sigaction(kSignals[i], &listener_->previous[i], nullptr);
  g_pipe_input.store(-1);
  const unsigned char closing = kClosing;
  [[maybe_unused]] const ssize_t written = ::write(listener_->pipe_ends[1], &closing, 1);
  listener_->thread.join();
  ::close(listener_->pipe_ends[0]);
  ::close(listener_->pipe_ends[1]);
}

}  // namespace korvale::platform
