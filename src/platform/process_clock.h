// How long the program has been running, from the moment the system created its process (not from
// main: loading the program's libraries is part of its start).
// Thread-safety: may be called from any thread.
#pragma once

#include <chrono>
#include <optional>

namespace korvale::platform {

// The time since the system created this process, or nothing when the system cannot tell.
// On Linux the creation time comes from /proc/self/stat in clock ticks (10 ms), so the figure
// may be up to one tick too long.
std::optional<std::chrono::microseconds> time_since_process_start();

}  // namespace korvale::platform
