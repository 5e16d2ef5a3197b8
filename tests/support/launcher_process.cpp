/*
 * Starts a program with piped streams and private folders, then observes it by polling. The
 * constructor prepares the arguments and environment and passes both to child_, which does the
 * actual process work. The waiting methods each use a steady-clock deadline with short sleeps and
 * stop early once the child has ended. The window search goes through run_command(), which runs a
 * shell command and can also be used by itself.
 */
#include "support/launcher_process.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace korvale::test {

namespace {

// The program's command line and its variables: a private home, data and cache folder under
// `home` unless `env` says otherwise.
std::vector<std::string> command_line(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), program);
  return args;
}

EnvChanges with_private_folders(EnvChanges env, const std::filesystem::path& home) {
  // try_emplace leaves an entry the caller supplied untouched, including an empty one that asks
  // for the variable to be unset.
  env.try_emplace("HOME", home.string());
  env.try_emplace("XDG_DATA_HOME", (home / "data").string());
  env.try_emplace("XDG_CACHE_HOME", (home / "cache").string());
  env.try_emplace("XDG_CONFIG_HOME", (home / "config").string());
  // The web process would otherwise look for an accessibility bus that the test display lacks.
  env.try_emplace("NO_AT_BRIDGE", "1");
  return env;
}

}  // namespace

// home_ is declared before child_, so the folder exists before the program starts and is removed
// only after child_ is destroyed.
LauncherProcess::LauncherProcess(const std::string& program, std::vector<std::string> args,
                                 std::map<std::string, std::optional<std::string>> env)
    : child_(command_line(program, std::move(args)),
             with_private_folders(std::move(env), home_.path()),
             {StreamUse::piped, StreamUse::piped, StreamUse::piped}) {}

std::optional<std::string> LauncherProcess::wait_for_window(std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline && !child_.ended()) {
    // A failed search gives nothing and is simply repeated after the pause. If several windows
    // match, the first line wins: "123\n456\n" gives "123".
    auto ids = run_command("xdotool search --onlyvisible --pid " + std::to_string(child_.pid()) +
                           " 2>/dev/null");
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
    // The text may have arrived between the check above and the program's end, so the output is
    // searched once more before giving up.
    if (child_.ended())
      return output().find(text) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::optional<int> LauncherProcess::wait_for_exit(std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!child_.ended() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!child_.ended())
    return std::nullopt;
  // Reached only once the child has ended, so the timeout is not exceeded by waiting here for a
  // running program.
  return child_.wait();
}

bool LauncherProcess::send_line(const std::string& line) {
  return child_.write_input(line + "\n");
}

std::string LauncherProcess::output() const {
  return child_.output();
}

std::string LauncherProcess::errors() const {
  return child_.errors();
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
  // A non-zero exit status discards whatever was read, so a caller gets output only from a command
  // that succeeded.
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
