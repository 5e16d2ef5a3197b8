/*
 * Finds Windows locations inside the Wine prefix and reads and changes this process's environment.
 * Drive paths go through the prefix's dosdevices entries: C:\Games\a becomes dosdevices/c:/Games/a
 * below the prefix.
 */
#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/wine/wine_prefix.h"

namespace korvale::platform {

std::optional<std::filesystem::path> roaming_app_data() {
  if (!wine::prefix_exists())
    return std::nullopt;
  return wine::prefix_dir() / "drive_c" / "users" / wine::user_name() / "AppData" / "Roaming";
}

std::optional<std::string> environment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr)
    return std::nullopt;
  // Copied, because a later change to the environment may invalidate the pointer from getenv().
  return std::string(value);
}

// No value removes the variable, which is not the same as setting it to an empty text.
void set_environment(std::string_view name, std::optional<std::string_view> value) {
  if (value)
    ::setenv(std::string(name).c_str(), std::string(*value).c_str(), 1);
  else
    ::unsetenv(std::string(name).c_str());
}

bool is_reserved_file_name(std::string_view) {
  return false;
}

std::filesystem::path native_path(std::string_view windows_path) {
  std::string rest(windows_path);
  std::filesystem::path base;
  const bool has_drive =
      rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]));
  if (has_drive) {
    // Lowered so that C: and c: reach the same entry even where file names are case-sensitive.
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(rest[0])));
    base = wine::prefix_dir() / "dosdevices" / (std::string(1, letter) + ":");
    rest.erase(0, 2);
  }
  std::filesystem::path mapped = base;
  std::string component;
  const auto flush = [&] {
    // Empty components are dropped, so doubled or trailing separators add nothing, and the one
    // after a drive does not replace the base.
    if (!component.empty())
      mapped /= component;
    component.clear();
  };
  for (const char c : rest) {
    if (c == '\\' || c == '/') {
      flush();
    } else {
      component += c;
    }
  }
  // The last component has no separator behind it to add it.
  flush();
  if (!has_drive && !rest.empty() && (rest.front() == '\\' || rest.front() == '/')) {
    // A rooted path without a drive stays rooted rather than silently becoming relative.
    return std::filesystem::path("/") / mapped;
  }
  return mapped;
}

}  // namespace korvale::platform
