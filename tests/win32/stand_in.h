// The test side of the stand-in browser (stand_in_browser.cpp): its registration in App Paths,
// the program file built next to the suites, and the log it writes.
#pragma once

#include <windows.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "support/scoped_env.h"

namespace korvale::test {

// App Paths\<program> in `root`, with `value` as its default value, removed again at the end.
class AppPathEntry {
 public:
  AppPathEntry(HKEY root, const std::wstring& program, const std::wstring& value,
               DWORD type = REG_SZ);
  ~AppPathEntry();
  AppPathEntry(const AppPathEntry&) = delete;
  AppPathEntry& operator=(const AppPathEntry&) = delete;

 private:
  HKEY root_;
  std::wstring key_;
};

// The stand-in browser, built next to the suites.
std::filesystem::path stand_in_browser();

// The stand-in browser's log, read as lines. Points KORVALE_STAND_IN_DIR at `folder` while it
// lives, so that a stand-in started meanwhile (also by a program the test starts) logs there.
class BrowserLog {
 public:
  explicit BrowserLog(std::filesystem::path folder);
  const std::filesystem::path& folder() const { return folder_; }
  std::string text() const;
  // Waits up to 20 s for the `times`th line that starts with `prefix`.
  bool wait_for(const std::string& prefix, size_t times = 1) const;
  size_t count(const std::string& prefix) const;
  // The rest of the first line that starts with `prefix`; empty when there is none.
  std::string line(const std::string& prefix) const;

 private:
  std::filesystem::path folder_;
  ScopedEnv env_;
};

}  // namespace korvale::test
