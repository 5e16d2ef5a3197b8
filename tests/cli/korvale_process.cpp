/*
 * Launches the program that KORVALE_CLI names with its standard output and standard error piped,
 * and turns its end into a KorvaleRun. The constructor starts the child, wait_for_output and send
 * act on it while it runs, and finish waits for its end before reading both streams. run_korvale
 * goes straight from start to finish.
 */
#include "cli/korvale_process.h"

#include <sys/wait.h>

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

std::vector<std::string> command_line(const std::vector<std::string>& args) {
  std::vector<std::string> argv{program()};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace

KorvaleProcess::KorvaleProcess(const std::vector<std::string>& args,
                               const std::map<std::string, std::optional<std::string>>& env)
    : child_(command_line(args), env, {StreamUse::discarded, StreamUse::piped, StreamUse::piped}) {}

KorvaleProcess::~KorvaleProcess() = default;

// Polls every 20 ms. The deadline is tested before the output, so a zero timeout answers false
// without looking.
bool KorvaleProcess::wait_for_output(const std::regex& pattern, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::regex_search(child_.output(), pattern))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void KorvaleProcess::send(int signal) {
  child_.signal(signal);
}

KorvaleRun KorvaleProcess::finish(std::chrono::seconds timeout) {
  const int status = child_.wait(timeout);
  // An exit with 3 gives 3; death by SIGINT (2) gives 128 + 2 = 130, the same number as a plain
  // exit with 130.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), child_.output(),
          child_.errors()};
}

KorvaleRun run_korvale(const std::vector<std::string>& args,
                       const std::map<std::string, std::optional<std::string>>& env) {
  return KorvaleProcess(args, env).finish();
}

}  // namespace korvale::test
