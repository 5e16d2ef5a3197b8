#include <windows.h>

#include <atomic>
#include <thread>

#include "serve/stop_signal.h"

namespace korvale::serve {
namespace {

// The console control handler runs on a thread the system makes; it only wakes the waiter.
std::atomic<HANDLE> g_requested{nullptr};

BOOL WINAPI on_console_control(DWORD /*event*/) {
  if (HANDLE requested = g_requested.load())
    SetEvent(requested);
  return TRUE;  // handled: the process is not ended here, the stop action ends it
}

}  // namespace

struct StopSignal::Waiter {
  HANDLE requested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread thread;

  ~Waiter() {
    CloseHandle(requested);
    CloseHandle(released);
  }
};

StopSignal::StopSignal(std::function<void()> stop) : waiter_(std::make_unique<Waiter>()) {
  g_requested.store(waiter_->requested);
  SetConsoleCtrlHandler(&on_console_control, TRUE);
  waiter_->thread = std::thread([this, stop = std::move(stop)] {
    const HANDLE events[] = {waiter_->requested, waiter_->released};
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0)
      stop();
  });
}

StopSignal::~StopSignal() {
  SetEvent(waiter_->released);
  waiter_->thread.join();
  SetConsoleCtrlHandler(&on_console_control, FALSE);
  g_requested.store(nullptr);
}

}  // namespace korvale::serve
