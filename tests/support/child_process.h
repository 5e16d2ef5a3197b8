// ChildProcess: a program a test starts, whose standard output is collected as it arrives. The
// program is stopped with SIGTERM when the value goes away, and also when the test process dies,
// so a crashed test never leaves it holding ctest's output open.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace korvale::test {

class ChildProcess {
 public:
  // Starts argv[0] (looked up on PATH) with the given arguments. `env` sets variables, or unsets
  // those mapped to nothing. Throws std::runtime_error when the process cannot be created.
  explicit ChildProcess(std::vector<std::string> argv,
                        const std::map<std::string, std::optional<std::string>>& env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits until the output matches `pattern` and returns the match, or nothing after `timeout`.
  std::optional<std::smatch> wait_for_output(const std::regex& pattern,
                                             std::chrono::seconds timeout);

  // Everything the program wrote to standard output so far.
  std::string output() const;

  pid_t pid() const { return pid_; }

  // Stops the program (SIGTERM) and returns its exit status as waitpid reports it.
  int stop();

 private:
  void read_output(int fd);

  pid_t pid_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::string output_;
  std::string matched_text_;  // keeps the text a returned match points into alive
};

}  // namespace korvale::test
