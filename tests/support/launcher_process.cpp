#include "support/launcher_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace korvale::test {

LauncherProcess::LauncherProcess(const std::string& program, std::vector<std::string> args,
                                 std::map<std::string, std::optional<std::string>> env) {
  env.try_emplace("HOME", home_.path().string());
  env.try_emplace("XDG_DATA_HOME", (home_.path() / "data").string());
  env.try_emplace("XDG_CACHE_HOME", (home_.path() / "cache").string());
  env.try_emplace("XDG_CONFIG_HOME", (home_.path() / "config").string());
  // The web process would otherwise look for an accessibility bus that the test display lacks.
  env.try_emplace("NO_AT_BRIDGE", "1");
  int in[2];
  int out[2];
  int err[2];
  // Close-on-exec, so that no other program the test starts holds the pipes open.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  args.insert(args.begin(), program);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      close(fd);
    for (const auto& [name, value] : env) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    std::vector<char*> argv;
    for (auto& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  input_ = in[1];
  auto collect = [this](int fd, std::string& into) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
      std::lock_guard lock(mutex_);
      into.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
  };
  reader_ = std::thread(collect, out[0], std::ref(output_));
  error_reader_ = std::thread(collect, err[0], std::ref(errors_));
}

LauncherProcess::~LauncherProcess() {
  close(input_);
  if (running()) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (reader_.joinable())
    reader_.join();
  if (error_reader_.joinable())
    error_reader_.join();
}

void LauncherProcess::send_line(const std::string& line) {
  // A program that has ended fails the write instead of ending the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  const std::string text = line + "\n";
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(input_, text.data() + written, text.size() - written);
    if (n <= 0)
      throw std::runtime_error("the program's standard input is closed");
    written += static_cast<size_t>(n);
  }
}

bool LauncherProcess::running() {
  if (status_ || pid_ <= 0)
    return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = status;
    return false;
  }
  return true;
}

std::optional<std::string> LauncherProcess::wait_for_window(std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline && running()) {
    auto ids =
        run_command("xdotool search --onlyvisible --pid " + std::to_string(pid_) + " 2>/dev/null");
    if (ids && !ids->empty())
      return ids->substr(0, ids->find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

bool LauncherProcess::wait_for_output(const std::string& text, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (output().find(text) != std::string::npos)
      return true;
    if (!running())
      return output().find(text) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::optional<int> LauncherProcess::wait_for_exit(std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!status_)
    return std::nullopt;
  if (reader_.joinable())
    reader_.join();
  return status_;
}

std::string LauncherProcess::output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

std::string LauncherProcess::errors() const {
  std::lock_guard lock(mutex_);
  return errors_;
}

std::optional<std::string> run_command(const std::string& command_line) {
  FILE* pipe = popen(command_line.c_str(), "r");
  if (pipe == nullptr)
    return std::nullopt;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    text.append(buffer, n);
  if (pclose(pipe) != 0)
    return std::nullopt;
  return text;
}

std::string required_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr)
    throw std::runtime_error(std::string(name) + " is not set");
  return value;
}

}  // namespace korvale::test
