// ChildWatch: the test side of the stand-in host (test_child.cpp). It points the next started
// stand-in at a report folder of its own, reads what the stand-in reports, tells whether it still
// runs, and lets it finish.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/win32/win32_handle.h"
#include "support/scoped_env.h"

namespace korvale::test {

struct ChildReport {
  int argc = 0;
  std::string working_folder;
  DWORD pid = 0;
};

class ChildWatch {
 public:
  // The stand-in program, built next to the suites.
  static std::filesystem::path program();

  // Creates `folder` and points KORVALE_CHILD_DIR at it while the watch lives: a stand-in
  // started meanwhile reports there.
  explicit ChildWatch(std::filesystem::path folder);
  // Releases the stand-in and waits for it to end.
  ~ChildWatch();
  ChildWatch(const ChildWatch&) = delete;
  ChildWatch& operator=(const ChildWatch&) = delete;

  // Waits (at most 30 s) for the stand-in's report; true once it is read and the process found.
  bool wait_started();
  const ChildReport& report() const { return report_; }
  // True while the started stand-in runs.
  bool running() const;
  // Lets the stand-in finish; true when it ended and said so (once: a second call is false).
  bool release();
  // The report folder's state, for failure messages.
  std::string diagnosis() const;

 private:
  std::filesystem::path folder_;
  ScopedEnv env_;
  ChildReport report_;
  platform::win32::UniqueHandle process_;
  bool released_ = false;
};

}  // namespace korvale::test
