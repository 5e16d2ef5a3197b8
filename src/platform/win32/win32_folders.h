// The Windows known folders that the launcher and its tests use.
// Thread-safety: every function may be called from any thread.
#pragma once

#include <filesystem>
#include <optional>

namespace korvale::platform::win32 {

enum class KnownFolder {
  kRoamingAppData,  // %APPDATA%
  kLocalAppData,    // %LOCALAPPDATA%
  kPrograms,        // the user's Start menu programs
};

// The current user's `folder`, or nothing when the system cannot give it.
std::optional<std::filesystem::path> known_folder(KnownFolder folder);

}  // namespace korvale::platform::win32
