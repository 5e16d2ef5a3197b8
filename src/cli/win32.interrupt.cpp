#include <windows.h>

#include <atomic>

#include "cli/interrupt.h"

namespace korvale::cli {
namespace {

// The console control handler runs on a thread the system makes for it, as ordinary code.
std::atomic<Interrupt*> g_interrupt{nullptr};

BOOL WINAPI on_console_control(DWORD /*event*/) {
  if (Interrupt* interrupt = g_interrupt.load())
    interrupt->on_request(130);  // what Ctrl-C ends a program with in a shell
  return TRUE;                   // handled: the program ends once the install has stopped
}

}  // namespace

struct Interrupt::Listener {};

Interrupt::Interrupt() : listener_(std::make_unique<Listener>()) {
  g_interrupt.store(this);
  SetConsoleCtrlHandler(&on_console_control, TRUE);
}

Interrupt::~Interrupt() {
  SetConsoleCtrlHandler(&on_console_control, FALSE);
  g_interrupt.store(nullptr);
}

}  // namespace korvale::cli
