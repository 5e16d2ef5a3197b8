// The program's own folder under the user's local application data,
// %LOCALAPPDATA%\KorvaleLauncher, and what it holds: the log, the window's browser profile, the
// bridge's port kept from one start to the next (so that the page keeps its origin and what it
// stores there, its language), and the options an update's restart takes over.
// Thread-safety: every function may be called from any thread.
#pragma once

#include <filesystem>

namespace korvale::windows {

// %LOCALAPPDATA%\KorvaleLauncher (".\KorvaleLauncher" when the known folder cannot be read).
std::filesystem::path program_data_folder();

inline std::filesystem::path log_file(const std::filesystem::path& data) {
  return data / "logs" / "launcher.log";
}
inline std::filesystem::path browser_profile(const std::filesystem::path& data) {
  return data / "window";
}
inline std::filesystem::path kept_port_file(const std::filesystem::path& data) {
  return data / "bridge-port";
}
inline std::filesystem::path restart_arguments_file(const std::filesystem::path& data) {
  return data / "restart-arguments.json";
}

}  // namespace korvale::windows
