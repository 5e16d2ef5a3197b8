// WinePrefix: a throw-away Wine-style prefix for tests: system.reg (the machine hive), drive_c
// with the user's roaming folder, and dosdevices/c: pointing at drive_c. activate() points
// WINEPREFIX at it for the rest of the test.
// In the Windows suites it stands for the machine the tests run on (the run's real Wine prefix):
// its user folders are emptied when the value is made and when it goes away, and the system hive
// cannot be written or removed there (see win32.wine_prefix.cpp).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace korvale::test {

class WinePrefix {
 public:
  WinePrefix();
  ~WinePrefix();
  WinePrefix(const WinePrefix&) = delete;
  WinePrefix& operator=(const WinePrefix&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path drive_c() const;
  // drive_c/users/<user>/AppData/Roaming
  std::filesystem::path roaming() const;
  // roaming()/Adobe/CEP/extensions
  std::filesystem::path user_extensions() const;

  // Replaces the hive's keys with `body` (registry text after the file header).
  void write_system_reg(std::string_view body);
  // Removes the hive: the prefix then counts as missing.
  void remove_system_reg();

  // Sets WINEPREFIX to this prefix until the test ends.
  void activate();

 private:
  TempDir dir_;
  ScopedEnv env_;
};

}  // namespace korvale::test
