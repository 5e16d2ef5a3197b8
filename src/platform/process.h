// Starting another program, detached: it is never awaited and outlives the launcher.
// Thread-safety: may be called from any thread.
#pragma once

#include <optional>
#include <string_view>

namespace korvale::platform {

// Starts the executable at the Windows path `windows_path` as a new process with no arguments,
// no working folder of its own, the launcher's environment and standard streams, and no console
// window. Returns nothing once the process exists, or the OS error code when it could not be
// started (describe it with system_error_text()).
std::optional<int> start_process(std::string_view windows_path);

}  // namespace korvale::platform
