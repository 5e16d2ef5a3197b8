/*
 * Writes start-up progress lines to standard error, timed from the creation of the process. mark()
 * takes the current time, mark_at() works back to an earlier moment on the system clock, and
 * mark_once() filters repeats before handing over to mark(). Each checks enabled() first, whose
 * answer is fixed by the first call.
 */
#include "bridge/startup_trace.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "platform/platform.h"
#include "platform/process_clock.h"

namespace korvale::startup_trace {

bool enabled() {
  static const bool on = platform::environment(kVariable).value_or("") == "1";
  return on;
}

namespace {

void write(std::chrono::microseconds since_start, std::string_view step) {
  std::fprintf(stderr, "startup-trace: %.1f ms %.*s\n",
               static_cast<double>(since_start.count()) / 1000.0, static_cast<int>(step.size()),
               step.data());
  std::fflush(stderr);
}

}  // namespace

void mark(std::string_view step) {
  if (!enabled())
    return;
  const auto since_start = platform::time_since_process_start();
  if (!since_start) {
    std::fprintf(stderr, "startup-trace: ? ms %.*s\n", static_cast<int>(step.size()), step.data());
    return;
  }
  write(*since_start, step);
}

void mark_at(double unix_millis, std::string_view step) {
  if (!enabled())
    return;
  const auto since_start = platform::time_since_process_start();
  if (!since_start)
    return mark(step);
  using namespace std::chrono;
  const auto now = duration_cast<microseconds>(system_clock::now().time_since_epoch());
  const auto then = microseconds(static_cast<long long>(unix_millis * 1000.0));
  // The step's age is taken off the process's age: 900 ms since the start and a step 200 ms ago
  // give 700 ms.
  write(*since_start - (now - then), step);
}

void mark_once(std::string_view step) {
  if (!enabled())
    return;
  static std::mutex guard;
  static std::set<std::string, std::less<>> written;
  {
    // The lock covers just the set, so the output happens outside it.
    std::lock_guard lock(guard);
    if (!written.emplace(step).second)
      return;
  }
  mark(step);
}

}  // namespace korvale::startup_trace
