// ChildProcess: a program a test starts, whose standard output is collected as it arrives. The
// program is stopped with SIGTERM (on Windows: Ctrl-Break) when the value goes away, and also when
// the test process dies, so a crashed test never leaves it holding ctest's output open.
#pragma once

#ifndef _WIN32
#include "support/piped_child.h"
#endif

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace korvale::test {

#ifdef _WIN32
using ProcessId = unsigned long;
#else
using ProcessId = pid_t;
#endif

class ChildProcess {
 public:
  // Starts argv[0] (looked up on PATH) with the given arguments. `env` sets variables, or unsets
  // those mapped to nothing. Throws std::runtime_error when the process cannot be created.
  // Under Wine (the Windows suites) an argv[0] that is a Linux path ("/usr/bin/python3") is a
  // program of the Linux machine: Wine starts it detached, so it is stopped by its process id,
  // and every argument that is a Windows path is handed over as the Linux path it names. A
  // Windows program runs in the test run's prefix: a WINEPREFIX in `env` is left out for it.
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

  // The program's process id: on Windows a Windows one, or the Linux one of a program of the
  // Linux machine.
  ProcessId pid() const;

  // Stops the program (SIGTERM; on Windows Ctrl-Break, then termination if it does not end)
  // and returns its exit status as waitpid reports it (on Windows: its exit code).
  int stop();

 private:
#ifdef _WIN32
  void start_windows_program(const std::vector<std::string>& argv,
                             const std::map<std::string, std::optional<std::string>>& env);
  void start_linux_program(const std::vector<std::string>& argv,
                           const std::map<std::string, std::optional<std::string>>& env);
  void read_output(void* pipe);

  void* process_ = nullptr;  // HANDLE
  void* job_ = nullptr;      // HANDLE: ends the program when the test process ends
  unsigned long process_id_ = 0;
  // A program of the Linux machine: its output goes to a file, and its process id is its own.
  std::optional<std::filesystem::path> linux_files_;
  int linux_pid_ = 0;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::string output_;
#else
  PipedChild child_;
#endif
  std::string matched_text_;  // keeps the text a returned match points into alive
};

// The exit code in a status that stop() returned; nothing when the program did not end by
// exiting (a signal ended it).
std::optional<int> exit_code(int status);

// Runs `argv` (looked up on PATH) to its end with its output discarded; returns its exit code, or
// -1 when it could not run or did not exit. Under Wine (the Windows suites) it is a program of the
// Linux machine, given every argument that is a Windows path as the Linux path it names.
int run_program(const std::vector<std::string>& argv);

}  // namespace korvale::test
