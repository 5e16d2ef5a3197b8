// LauncherProcess: starts a desktop program (the launcher or the bridge probe) for a GUI test,
// collects what it writes to standard output, writes to its standard input and finds its window
// under the test's X display. The program is stopped (SIGTERM) when the value goes away.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/piped_child.h"
#include "support/temp_dir.h"

namespace korvale::test {

class LauncherProcess {
 public:
  // Starts `program` with `args`; `env` sets (or, with nothing, unsets) variables. The program
  // gets a private home, data and cache folder.
  LauncherProcess(const std::string& program, std::vector<std::string> args,
                  std::map<std::string, std::optional<std::string>> env = {});
  LauncherProcess(const LauncherProcess&) = delete;
  LauncherProcess& operator=(const LauncherProcess&) = delete;

  // The X id of the program's visible window, waiting up to `timeout`; nothing if none shows.
  std::optional<std::string> wait_for_window(std::chrono::seconds timeout);
  // Waits until the output contains `text`. Returns false on timeout or when the program ended.
  bool wait_for_output(const std::string& text, std::chrono::seconds timeout);
  // Waits for the program to end; its exit status as waitpid reports it, or nothing on timeout.
  std::optional<int> wait_for_exit(std::chrono::seconds timeout);

  // Writes `line` and a line end to the program's standard input; false once it no longer reads.
  bool send_line(const std::string& line);

  // What the program wrote to standard output, and to standard error.
  std::string output() const;
  std::string errors() const;
  const std::filesystem::path& folder() const { return home_.path(); }

 private:
  TempDir home_;
  PipedChild child_;
};

// The output of a shell command line, or nothing when it fails.
std::optional<std::string> run_command(const std::string& command_line);

// The environment variable `name`; the test fails when it is not set.
std::string required_env(const char* name);

}  // namespace korvale::test
