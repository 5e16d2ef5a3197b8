// The console control handler runs on a thread the system makes for it, as ordinary code: it
// reports the request there.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "platform/stop_requests.h"

namespace korvale::platform {

struct StopRequests::Listener {
  std::function<void(int)> on_request;
  // Held while a request runs, so that the destructor waits for it.
  std::mutex running;
};

namespace {

std::atomic<StopRequests::Listener*> g_listener{nullptr};

BOOL WINAPI on_console_control(DWORD /*event*/) {
  if (StopRequests::Listener* listener = g_listener.load()) {
    std::lock_guard lock(listener->running);
    listener->on_request(130);  // what Ctrl-C ends a program with in a shell
  }
  return TRUE;  // handled: the program ends in its own time, not here
}

}  // namespace

StopRequests::StopRequests(std::function<void(int exit_status)> on_request)
    : listener_(std::make_unique<Listener>()) {
  listener_->on_request = std::move(on_request);
  g_listener.store(listener_.get());
  SetConsoleCtrlHandler(&on_console_control, TRUE);
}

StopRequests::~StopRequests() {
  SetConsoleCtrlHandler(&on_console_control, FALSE);
  g_listener.store(nullptr);
  std::lock_guard lock(listener_->running);
}

}  // namespace korvale::platform
