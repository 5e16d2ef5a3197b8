/*
 * The POSIX side of ChildProcess, which hands its work to a PipedChild, plus helpers that turn a
 * wait status into an exit code and run a program to its end.
 */
#include "support/child_process.h"

#include <sys/wait.h>

#include <stdexcept>

namespace korvale::test {

ChildProcess::ChildProcess(std::vector<std::string> argv,
                           const std::map<std::string, std::optional<std::string>>& env)
    : child_(std::move(argv), env, {}) {}

ChildProcess::~ChildProcess() = default;

std::string ChildProcess::output() const {
  return child_.output();
}

ProcessId ChildProcess::pid() const {
  return child_.pid();
}

int ChildProcess::stop() {
  return child_.stop();
}

std::optional<int> exit_code(int status) {
  if (!WIFEXITED(status))
    return std::nullopt;
  return WEXITSTATUS(status);
}

int run_program(const std::vector<std::string>& argv) {
  try {
    PipedChild program(argv, {},
                       {StreamUse::inherited, StreamUse::discarded, StreamUse::discarded});
    // A program ended by a signal has no exit code and gives -1, which no real code (0 to 255) can
    // equal.
    return exit_code(program.wait()).value_or(-1);
  } catch (const std::runtime_error&) {
    return -1;
  }
}

}  // namespace korvale::test
