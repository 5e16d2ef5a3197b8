/*
 * Measures the Windows build under Wine from the Linux side. The constructor has a shell script
 * make the prefix and then looks up that prefix's wineserver in /proc; both must succeed before a
 * round can run. Each round starts the program twice through a shell pipe, parses the line it
 * prints, and adds what only the outside can see: wall time, and the CPU time the wineserver used
 * meanwhile.
 */
#include "windows_side.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "timing_sink.h"

namespace korvale::bench {
namespace {

namespace fs = std::filesystem;

// CPU seconds used so far by the process whose /proc folder is `process`.
double process_cpu_seconds(const fs::path& process) {
  std::ifstream stat(process / "stat");
  std::string text;
  // The name may itself hold spaces or parentheses, so counting starts after the last ')'. With
  // 100 ticks per second, utime 200 and stime 50 give 2.5 seconds.
  std::getline(stat, text);
  // After the name in parentheses: state, then fields 4 to 13, then utime and stime (14, 15).
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number >= 14)
      ticks += std::stol(field);
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The /proc folder of the wineserver started for `prefix`, found by its environment.
fs::path find_wineserver(const fs::path& prefix) {
  const std::string wanted = "WINEPREFIX=" + prefix.string();
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    // Entries of /proc that are not processes have no comm to read and are passed over here.
    if (!std::getline(comm, name) || !name.starts_with("wineserver"))
      continue;
    std::ifstream environment(entry.path() / "environ");
    std::string variable;
    // environ separates its variables with NUL bytes, not newlines. The whole variable is
    // compared, so a server of another prefix does not match.
    while (std::getline(environment, variable, '\0')) {
      if (variable == wanted)
        return entry.path();
    }
  }
  throw std::runtime_error("no wineserver runs for " + prefix.string());
}

double seconds_since(Clock::time_point start) {
  return seconds_between(start, Clock::now());
}

}  // namespace

WindowsSide::WindowsSide(fs::path prefix, const fs::path& program)
    : prefix_(std::move(prefix)), program_(fs::absolute(program)) {
  const auto start = Clock::now();
  try {
    if (std::system(script("create").c_str()) != 0)
      throw std::runtime_error("cannot make the Wine prefix " + prefix_.string());
    server_ = find_wineserver(prefix_);
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so a half-made prefix is
    // removed here.
    remove();
    throw;
  }
  fmt::print("wine prefix {} ready in {:.1f} s\n", prefix_.string(), seconds_since(start));
}

WindowsSide::~WindowsSide() {
  remove();
}

void WindowsSide::remove() const {
  // A failure is only printed: this runs in the destructor, and in the constructor while another
  // exception is on its way out.
  if (std::system(script("remove").c_str()) != 0)
    std::fprintf(stderr, "could not remove the Wine prefix %s\n", prefix_.c_str());
}

WindowsRun WindowsSide::install_once(const std::string& url, const std::string& digest) const {
  WindowsRun run;
  const std::string empty = run_program("--empty", run.empty_wall);
  if (std::sscanf(empty.c_str(), "start %lf", &run.empty_start) != 1)
    throw std::runtime_error("install_bench_windows --empty said: " + empty);
  remove_extensions();
  // Read after the empty run and the deletion, so the difference below covers the install run
  // alone.
  const double server_cpu = process_cpu_seconds(server_);
  const std::string said = run_program(fmt::format("'{}' '{}'", url, digest), run.wall);
  run.server_cpu = process_cpu_seconds(server_) - server_cpu;
  if (std::sscanf(said.c_str(), "start %lf install %lf download %lf cpu %lf events %ld", &run.start,
                  &run.install, &run.download, &run.cpu, &run.events) != 5)
    throw std::runtime_error("install_bench_windows said: " + said);
  return run;
}

void WindowsSide::remove_extensions() const {
  for (const auto& user : fs::directory_iterator(prefix_ / "drive_c/users"))
    fs::remove_all(user.path() / "AppData/Roaming/Adobe/CEP/extensions");
}

std::string WindowsSide::script(std::string_view action) const {
  return fmt::format("sh '{}/cmake/wine_prefix.sh' {} '{}'", KORVALE_SOURCE_DIR, action,
                     prefix_.string());
}

// Runs the program with `arguments` under Wine; answers what it printed, `wall` its time.
std::string WindowsSide::run_program(const std::string& arguments, double& wall) const {
  const std::string command = fmt::format(
      "WINEPREFIX='{}' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml,winemenubuilder.exe=d' "
      "wine '{}' {}",
      prefix_.string(), program_.string(), arguments);
  const auto start = Clock::now();
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    throw std::runtime_error("cannot start: " + command);
  std::string output;
  char buffer[256];
  // Reads to the end of the output before pclose, so the program can't block on a full pipe. Only
  // standard output is captured.
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
    output += buffer;
  const int status = pclose(pipe);
  wall = seconds_since(start);
  if (status != 0)
    throw std::runtime_error("failed: " + command);
  return output;
}

}  // namespace korvale::bench
