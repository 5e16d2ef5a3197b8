/*
 * Finds the Wine prefix and the user name, asking the environment first and the password database
 * second; an empty variable counts as unset.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/wine/wine_prefix.h"

namespace korvale::platform::wine {

std::filesystem::path prefix_dir() {
  if (const char* prefix = std::getenv("WINEPREFIX"); prefix && *prefix)
    return prefix;
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".wine";
  }
  if (const passwd* account = getpwuid(getuid()); account && account->pw_dir) {
    return std::filesystem::path(account->pw_dir) / ".wine";
  }
  // With neither HOME nor an account entry, the path is relative to the current directory.
  return ".wine";
}

bool prefix_exists() {
  std::error_code error;
  // The error_code overload turns a failed lookup into false instead of an exception.
  return std::filesystem::is_regular_file(prefix_dir() / "system.reg", error);
}

std::string user_name() {
  if (const char* user = std::getenv("USER"); user && *user)
    return user;
  if (const passwd* account = getpwuid(getuid()); account && account->pw_name) {
    return account->pw_name;
  }
  return "user";
}

}  // namespace korvale::platform::wine
