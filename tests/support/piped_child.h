// PipedChild: the one way the Linux suites start a program: fork and exec with variables set or
// unset, each standard stream piped to the test, sent to /dev/null or left as the test's own, and
// the program stopped (SIGTERM) when the test process dies, so that a crashed test never leaves
// it holding ctest's output open. What the program writes to a piped stream is collected as it
// arrives, by a thread per stream.
// Thread-safety: one test thread drives it; output() and errors() may be read from any thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvale::test {

// Variables to set, or (mapped to nothing) to unset, in a started program.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

enum class StreamUse { inherited, piped, discarded };

struct ChildStreams {
  StreamUse input = StreamUse::inherited;
  StreamUse output = StreamUse::piped;
  StreamUse errors = StreamUse::inherited;
};

class PipedChild {
 public:
  // Starts argv[0] (looked up on PATH) with the given arguments. Throws std::runtime_error when
  // the process cannot be created.
  PipedChild(std::vector<std::string> argv, const EnvChanges& env, ChildStreams streams);
  // Stops the program if it still runs (SIGTERM), and waits for it.
  ~PipedChild();
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;

  pid_t pid() const { return pid_; }
  // What the program wrote to a piped standard output, and standard error, so far.
  std::string output() const;
  std::string errors() const;

  // Writes `text` to a piped standard input; false once the program no longer reads it.
  bool write_input(std::string_view text);
  // Sends `signal` to the program while it runs.
  void signal(int signal);
  // The exit status (as waitpid reports it) once the program has ended; does not wait.
  std::optional<int> ended();
  // Waits for the program to end, killing it (SIGKILL) after `timeout` if one is given, and for
  // the end of what it wrote; answers its exit status.
  int wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  // Stops the program (SIGTERM) and waits for it; answers its exit status.
  int stop();

 private:
  void collect(int fd, std::string& into);
  void join_readers();

  pid_t pid_ = -1;
  std::optional<int> status_;
  int input_ = -1;
  std::thread output_reader_;
  std::thread error_reader_;
  mutable std::mutex mutex_;
  std::string output_;
  std::string errors_;
};

}  // namespace korvale::test
