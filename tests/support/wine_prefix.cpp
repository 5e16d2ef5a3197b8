/*
 * Lays out a prefix inside the temporary folder the value holds, with each path derived from
 * path(). The constructor makes the folders, the drive link and a hive holding only its header;
 * the process environment stays untouched until activate() is called.
 */
#include "support/wine_prefix.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace korvale::test {
namespace {

std::string current_user() {
  // An empty USER counts as unset, since joining it would drop the user's folder from roaming().
  if (const char* user = std::getenv("USER"); user && *user)
    return user;
  if (const passwd* account = getpwuid(getuid()))
    return account->pw_name;
  return "user";
}

}  // namespace

WinePrefix::WinePrefix() {
  std::filesystem::create_directories(roaming());
  std::filesystem::create_directories(path() / "dosdevices");
  // The target is relative to dosdevices, where the link lives, so it resolves to path()/drive_c.
  std::filesystem::create_directory_symlink("../drive_c", path() / "dosdevices" / "c:");
  write_system_reg("");
}

WinePrefix::~WinePrefix() = default;

std::filesystem::path WinePrefix::drive_c() const {
  return path() / "drive_c";
}

std::filesystem::path WinePrefix::roaming() const {
  return drive_c() / "users" / current_user() / "AppData" / "Roaming";
}

std::filesystem::path WinePrefix::user_extensions() const {
  return roaming() / "Adobe" / "CEP" / "extensions";
}

void WinePrefix::write_system_reg(std::string_view body) {
  std::string text =
      "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n";
  text += body;
  write_file(path() / "system.reg", text);
}

void WinePrefix::remove_system_reg() {
  std::filesystem::remove(path() / "system.reg");
}

void WinePrefix::activate() {
  env_.set("WINEPREFIX", path().string());
}

}  // namespace korvale::test
