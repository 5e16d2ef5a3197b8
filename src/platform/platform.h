// The operating-system surface of the core: known folders, environment, Windows path texts and
// system error texts. One interface; the build picks the Windows backend (win32/) or the Linux
// backend over a Wine prefix (wine/).
// Thread-safety: every function may be called from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "common/command_error.h"

namespace korvale::platform {

// The current user's roaming application-data folder, or nothing when the system cannot give it.
std::optional<std::filesystem::path> roaming_app_data();

// The value of an environment variable; nothing when unset. A variable that is set to the empty
// text yields the empty text.
std::optional<std::string> environment(std::string_view name);

// The file-system path that a Windows path text (from the registry or the environment) names.
// On Windows the text itself; on Linux the drive letter is mapped through the Wine prefix.
std::filesystem::path native_path(std::string_view windows_path);

// Returns true iff the system reserves `name` so that it cannot name an ordinary file or folder:
// on Windows the device names (CON, NUL, COM1, … also with an extension, see
// is_windows_device_name()); on Linux none, since the prefix's files are ordinary Linux files.
bool is_reserved_file_name(std::string_view name);

// The system's description of an OS error code, followed by " (os error N)".
std::string system_error_text(int code);

// An io-kind CommandError carrying the system's text for `error`.
CommandError io_error(const std::error_code& error);

}  // namespace korvale::platform
