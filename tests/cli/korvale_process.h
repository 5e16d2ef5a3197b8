// KorvaleProcess: the real `korvale` program run by a test, as a script or a person would run it,
// with its standard output and standard error collected apart and its exit status. The program
// is found through KORVALE_CLI. The Windows suites (under Wine) only run it to its end.
#pragma once

#ifndef _WIN32
#include "support/piped_child.h"
#endif

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace korvale::test {

struct KorvaleRun {
  // The exit status, or 128 + the signal that ended the program.
  int status = -1;
  std::string out;
  std::string err;
};

#ifndef _WIN32
class KorvaleProcess {
 public:
  // Starts korvale with `args`; `env` sets variables, or unsets those mapped to nothing.
  explicit KorvaleProcess(const std::vector<std::string>& args,
                          const std::map<std::string, std::optional<std::string>>& env = {});
  ~KorvaleProcess();
  KorvaleProcess(const KorvaleProcess&) = delete;
  KorvaleProcess& operator=(const KorvaleProcess&) = delete;

  // Waits until standard output matches `pattern`; false after `timeout`.
  bool wait_for_output(const std::regex& pattern, std::chrono::seconds timeout);
  // Sends `signal` (SIGINT: what Ctrl-C sends).
  void send(int signal);
  // Waits for the program to end (killing it after `timeout`) and answers what it did.
  KorvaleRun finish(std::chrono::seconds timeout = std::chrono::seconds(120));

 private:
  PipedChild child_;
};
#endif

// Runs korvale with `args` to its end.
KorvaleRun run_korvale(const std::vector<std::string>& args,
                       const std::map<std::string, std::optional<std::string>>& env = {});

}  // namespace korvale::test
