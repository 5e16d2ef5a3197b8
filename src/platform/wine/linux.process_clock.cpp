#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/process_clock.h"

namespace korvale::platform {
namespace {

// The creation time of this process on the boot-time clock, in microseconds, from field 22 of
// /proc/self/stat (clock ticks since boot). The command name in field 2 may hold spaces and
// parentheses, so the fields are counted from the last ')'.
std::optional<long long> process_start_micros() {
  std::ifstream file("/proc/self/stat");
  std::string line;
  if (!std::getline(file, line))
    return std::nullopt;
  const size_t name_end = line.rfind(')');
  if (name_end == std::string::npos)
    return std::nullopt;
  std::istringstream fields(line.substr(name_end + 1));
  std::string field;
  // After the name: state (3), ppid (4), …, starttime (22).
  for (int number = 3; number < 22 && (fields >> field); ++number) {
  }
  unsigned long long ticks = 0;
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  if (!(fields >> ticks) || ticks_per_second <= 0)
    return std::nullopt;
  return static_cast<long long>(ticks * 1'000'000ULL /
                                static_cast<unsigned long long>(ticks_per_second));
}

}  // namespace

std::optional<std::chrono::microseconds> time_since_process_start() {
  static const std::optional<long long> start = process_start_micros();
  timespec now{};
  if (!start || clock_gettime(CLOCK_BOOTTIME, &now) != 0)
    return std::nullopt;
  const long long now_micros = now.tv_sec * 1'000'000LL + now.tv_nsec / 1'000;
  return std::chrono::microseconds(now_micros - *start);
}

}  // namespace korvale::platform
