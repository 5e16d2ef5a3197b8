// FakeWine: a `wine` program for tests, placed first on PATH. Each start appends a line
// "<pid>\t<argument count>\t<first argument>" to a record file, then the process sleeps, standing
// in for a host that keeps running. Every process it started is ended when the value goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace korvale::test {

struct FakeHostStart {
  pid_t pid = 0;
  int argument_count = 0;
  std::string argument;
};

class FakeWine {
 public:
  FakeWine();
  ~FakeWine();
  FakeWine(const FakeWine&) = delete;
  FakeWine& operator=(const FakeWine&) = delete;

  // The folder that holds `wine`, and a PATH value that puts it first.
  std::filesystem::path bin_dir() const { return dir_ / "bin"; }
  std::string path_value() const;
  // Sets PATH to path_value() until the test ends.
  void put_first_on_path();
  // Replaces the program with `content` (still executable), e.g. to make it fail to start.
  void replace_with(std::string_view content);

  // The starts recorded so far.
  std::vector<FakeHostStart> starts() const;
  // Waits until at least `count` starts are recorded (or a few seconds pass) and returns them.
  std::vector<FakeHostStart> wait_for_starts(size_t count) const;

 private:
  TempDir dir_;
  ScopedEnv env_;
};

// True while the process `pid` exists and has not exited.
bool process_running(pid_t pid);

}  // namespace korvale::test
