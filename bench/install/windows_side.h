// install_bench's Windows side: install_bench_windows (the Windows build) run under Wine in a
// throw-away prefix, with the figures it prints and those taken around it.
// Thread-safety: one run at a time.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvale::bench {

// One round: an empty run of the program, then one install.
struct WindowsRun {
  double empty_wall = 0;   // the empty run, from starting `wine` to its end
  double empty_start = 0;  // the empty run, from the process's creation to main
  double wall = 0;         // the install run, from starting `wine` to its end
  double start = 0;        // from the process's creation to main
  double install = 0;      // install_plugin, in the program
  double download = 0;     // from its start to "installing"
  double cpu = 0;          // the program's own user and kernel time
  double server_cpu = 0;   // the wineserver's CPU time during the run
  long events = 0;
};

// A Wine prefix made by the suites' script (wineboot, then its wineserver kept running) when
// constructed, before anything is timed, and removed with its wineserver when destroyed.
class WindowsSide {
 public:
  // Throws std::runtime_error when the prefix cannot be made.
  WindowsSide(std::filesystem::path prefix, const std::filesystem::path& program);
  ~WindowsSide();
  WindowsSide(const WindowsSide&) = delete;
  WindowsSide& operator=(const WindowsSide&) = delete;

  // Runs the program empty, then to install the package at `url` with `digest` into the
  // prefix's AppData. Throws std::runtime_error when a run fails or prints something else.
  WindowsRun install_once(const std::string& url, const std::string& digest) const;

 private:
  // Deletes the CEP extensions folder of every user of the prefix, so that each install starts
  // without one, as on Linux; from here, so that deleting its files is not part of a run.
  void remove_extensions() const;
  // Ends the prefix's wineserver and deletes the prefix.
  void remove() const;
  std::string script(std::string_view action) const;
  std::string run_program(const std::string& arguments, double& wall) const;

  std::filesystem::path prefix_;
  std::filesystem::path program_;
  std::filesystem::path server_;  // the /proc folder of the prefix's wineserver
};

}  // namespace korvale::bench
