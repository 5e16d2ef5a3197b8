/*
 * Starts a program with fork and exec and holds its pid, its exit status and the test's ends of
 * its pipes. The constructor opens the streams, forks, and starts a reader thread for each piped
 * output, which appends to a string under mutex_. ended() notices a finished program without
 * blocking; wait() and stop() build on it and then join the readers, so the collected text is
 * complete. A filled status_ means the pid has been reaped.
 */
#include "support/piped_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace korvale::test {
namespace {

constexpr std::chrono::milliseconds kNoTime{0};

// The two ends of one standard stream: the child's and (when piped) the test's. Close-on-exec,
// so that no other program the test starts holds a pipe open.
struct StreamEnds {
  int child = -1;
  int ours = -1;
};

// An end that does not exist stays -1: an inherited stream has neither end, a discarded one has no
// test end.
StreamEnds open_stream(StreamUse use, bool child_reads) {
  if (use == StreamUse::inherited)
    return {};
  if (use == StreamUse::discarded)
    return {open("/dev/null", (child_reads ? O_RDONLY : O_WRONLY) | O_CLOEXEC), -1};
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  return child_reads ? StreamEnds{ends[0], ends[1]} : StreamEnds{ends[1], ends[0]};
}

// In the child, between fork and exec.
[[noreturn]] void exec_child(std::vector<std::string>& argv_text, const EnvChanges& env,
                             const StreamEnds (&streams)[3]) {
  // Fork clears this setting, so the child has to make it for itself.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  for (int fd = 0; fd < 3; ++fd) {
    if (streams[fd].child >= 0)
      dup2(streams[fd].child, fd);  // the copy is not close-on-exec
  }
  for (const auto& [name, value] : env) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  // The pointers lead into argv_text, which must stay unchanged until execvp; the null ends the
  // list.
  std::vector<char*> argv;
  for (auto& arg : argv_text)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  // Skips the exit handlers and buffered output copied from the test. A program that cannot be
  // started shows as exit code 127, which waitpid reports as 127 * 256 = 32512.
  _exit(127);
}

}  // namespace

PipedChild::PipedChild(std::vector<std::string> argv, const EnvChanges& env, ChildStreams streams) {
  const StreamEnds ends[3] = {open_stream(streams.input, true), open_stream(streams.output, false),
                              open_stream(streams.errors, false)};
  pid_ = fork();
  if (pid_ < 0)
    throw std::runtime_error("fork failed");
  if (pid_ == 0)
    exec_child(argv, env, ends);
  // With a write end still open here, the reader would never see the end of the stream.
  for (const StreamEnds& stream : ends) {
    if (stream.child >= 0)
      close(stream.child);
  }
  input_ = ends[0].ours;
  if (ends[1].ours >= 0)
    output_reader_ = std::thread([this, fd = ends[1].ours] { collect(fd, output_); });
  if (ends[2].ours >= 0)
    error_reader_ = std::thread([this, fd = ends[2].ours] { collect(fd, errors_); });
}

PipedChild::~PipedChild() {
  stop();
}

std::string PipedChild::output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

std::string PipedChild::errors() const {
  std::lock_guard lock(mutex_);
  return errors_;
}

bool PipedChild::write_input(std::string_view text) {
  // A program that has ended fails the write instead of ending the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  // A pipe may take only part of the text: of 10 bytes with 4 written, the last 6 go round again.
  while (!text.empty() && input_ >= 0) {
    const ssize_t written = write(input_, text.data(), text.size());
    if (written <= 0)
      return false;
    text.remove_prefix(static_cast<size_t>(written));
  }
  return input_ >= 0;
}

void PipedChild::signal(int signal) {
  if (!ended())
    kill(pid_, signal);
}

std::optional<int> PipedChild::ended() {
  int status = 0;
  // A pid can be waited for only once, so the status is kept for later calls.
  if (!status_ && pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_)
    status_ = status;
  return status_;
}

int PipedChild::wait(std::optional<std::chrono::milliseconds> timeout) {
  if (!timeout) {
    int status = 0;
    if (!ended() && waitpid(pid_, &status, 0) == pid_)
      status_ = status;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(kNoTime);
  while (!ended()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      status_ = status;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The readers finish when the last write end of their pipe closes.
  join_readers();
  return *status_;
}

int PipedChild::stop() {
  if (pid_ <= 0)
    return 0;
  if (input_ >= 0) {
    close(input_);
    input_ = -1;
  }
  if (!ended()) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    status_ = status;
  }
  join_readers();
  return *status_;
}

void PipedChild::collect(int fd, std::string& into) {
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    // Locked for the append but not for the read, so output() is not held up while the program is
    // silent.
    std::lock_guard lock(mutex_);
    into.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
}

void PipedChild::join_readers() {
  if (output_reader_.joinable())
    output_reader_.join();
  if (error_reader_.joinable())
    error_reader_.join();
}

}  // namespace korvale::test
