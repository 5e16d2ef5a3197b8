/*
 * Tells how long this process has run by subtracting its creation time from the current system
 * time, both reduced to whole microseconds.
 */
#include <windows.h>

#include "platform/process_clock.h"

namespace korvale::platform {
namespace {

long long file_time_micros(const FILETIME& time) {
  // The two 32-bit halves are joined first, so that the division carries across them.
  ULARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  return static_cast<long long>(value.QuadPart / 10);  // 100 ns units
}

}  // namespace

std::optional<std::chrono::microseconds> time_since_process_start() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
    return std::nullopt;
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  return std::chrono::microseconds(file_time_micros(now) - file_time_micros(created));
}

}  // namespace korvale::platform
