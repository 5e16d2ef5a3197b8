// Starting a Windows program of the prefix on Linux: `wine` with the program's Windows path,
// detached into a session of its own and never awaited.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/process.h"

extern char** environ;

namespace korvale::platform {
namespace {

// The path of the first executable file named `name` in $PATH, or nothing. Only absolute
// entries count: an empty or relative one would name a folder relative to wherever the launcher
// was started, where anyone could have put a program of that name.
std::optional<std::string> find_on_path(std::string_view name) {
  const std::string path = environment("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  size_t start = 0;
  while (start <= path.size()) {
    size_t stop = path.find(':', start);
    if (stop == std::string::npos)
      stop = path.size();
    if (stop > start && path[start] == '/') {
      std::string candidate = path.substr(start, stop - start) + "/" + std::string(name);
      struct stat info {};
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    start = stop + 1;
  }
  return std::nullopt;
}

// Writes `error` to the parent's pipe and ends the forked process. Only async-signal-safe calls
// are made between fork and exec.
[[noreturn]] void fail_in_child(int pipe_fd, int error) {
  [[maybe_unused]] const ssize_t written = ::write(pipe_fd, &error, sizeof error);
  ::_exit(127);
}

// The started program gets what a freshly created process would: no blocked signals, default
// signal handling, and no descriptors of the launcher besides the standard streams.
void reset_process_state(int keep_fd) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    sigaction(signal_number, &default_action, nullptr);
  if (keep_fd > 3)
    ::close_range(3, static_cast<unsigned>(keep_fd) - 1, 0);
  ::close_range(static_cast<unsigned>(keep_fd) + 1, ~0U, 0);
}

// Runs in the forked child: a new session, then a second fork so that the program is not our
// child and never becomes a zombie of ours; the middle process ends at once.
[[noreturn]] void run_detached(const char* program, char* const argv[], int pipe_fd) {
  if (::setsid() < 0)
    fail_in_child(pipe_fd, errno);
  const pid_t grandchild = ::fork();
  if (grandchild < 0)
    fail_in_child(pipe_fd, errno);
  if (grandchild > 0)
    ::_exit(0);
  reset_process_state(pipe_fd);
  ::execve(program, argv, environ);
  fail_in_child(pipe_fd, errno);
}

}  // namespace

std::optional<int> start_process(std::string_view windows_path) {
  const std::optional<std::string> wine = find_on_path("wine");
  if (!wine)
    return ENOENT;
  std::string argument(windows_path);
  std::string program_name = "wine";
  char* const argv[] = {program_name.data(), argument.data(), nullptr};

  // The pipe closes on a successful exec, so reading it tells success (nothing) from an error
  // number written by the child.
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
    return errno;
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return error;
  }
  if (child == 0) {
    ::close(pipe_fds[0]);
    run_detached(wine->c_str(), argv, pipe_fds[1]);
  }
  ::close(pipe_fds[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int child_error = 0;
  ssize_t count = 0;
  do {
    count = ::read(pipe_fds[0], &child_error, sizeof child_error);
  } while (count < 0 && errno == EINTR);
  ::close(pipe_fds[0]);
  if (count == static_cast<ssize_t>(sizeof child_error))
    return child_error;
  return std::nullopt;
}

}  // namespace korvale::platform
