#include "cli/korvale_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace korvale::test {
namespace {

std::string program() {
  const char* path = std::getenv("KORVALE_CLI");
  if (path == nullptr)
    throw std::runtime_error("KORVALE_CLI is not set");
  return path;
}

}  // namespace

KorvaleProcess::KorvaleProcess(const std::vector<std::string>& args,
                               const std::map<std::string, std::optional<std::string>>& env) {
  std::vector<std::string> argv_text{program()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0)
    throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0)
    throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    for (int fd : {out[0], out[1], err[0], err[1], null})
      close(fd);
    for (const auto& [name, value] : env) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    std::vector<char*> argv;
    for (auto& arg : argv_text)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  out_reader_ = std::thread([this, fd = out[0]] { collect(fd, out_); });
  err_reader_ = std::thread([this, fd = err[0]] { collect(fd, err_); });
}

KorvaleProcess::~KorvaleProcess() {
  if (pid_ > 0)
    finish(std::chrono::seconds(0));
}

void KorvaleProcess::collect(int fd, std::string& into) {
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    std::lock_guard lock(mutex_);
    into.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
}

bool KorvaleProcess::wait_for_output(const std::regex& pattern, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      if (std::regex_search(out_, pattern))
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void KorvaleProcess::send(int signal) {
  if (pid_ > 0)
    kill(pid_, signal);
}

KorvaleRun KorvaleProcess::finish(std::chrono::seconds timeout) {
  KorvaleRun run;
  if (pid_ <= 0)
    return run;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  out_reader_.join();
  err_reader_.join();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::lock_guard lock(mutex_);
  run.out = out_;
  run.err = err_;
  return run;
}

KorvaleRun run_korvale(const std::vector<std::string>& args,
                       const std::map<std::string, std::optional<std::string>>& env) {
  return KorvaleProcess(args, env).finish();
}

}  // namespace korvale::test
