// install_bench_windows: the Windows build's side of install_bench, which runs it under Wine
// beside the Linux core. One install_plugin, with the digest, of the package at URL into this
// user's CEP extensions folder (which install_bench deletes before), then one line on standard
// output:
//
//   start S install S download S cpu S events N
//
// start: from the creation of this process to main (the loader's part of starting a program);
// install: the install_plugin call; download: from its start to "installing"; cpu: this
// process's user and kernel time in all. With --empty it prints only "start S" and returns, so
// that the cost of starting a program shows by itself.
//
//   install_bench_windows URL SHA256
//   install_bench_windows --empty
#include <windows.h>

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "install/install_pipeline.h"
#include "timing_sink.h"

namespace korvale::bench {
namespace {

double filetime_seconds(const FILETIME& time) {
  ULARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  return static_cast<double>(value.QuadPart) / 1e7;
}

struct ProcessTimes {
  double since_creation = 0;
  double cpu = 0;
};

ProcessTimes process_times() {
  FILETIME creation, exit, kernel, user, now;
  GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
  GetSystemTimePreciseAsFileTime(&now);
  return {filetime_seconds(now) - filetime_seconds(creation),
          filetime_seconds(kernel) + filetime_seconds(user)};
}

int install(const std::string& url, const std::string& digest, double started) {
  InstallState state;
  TimingSink sink;
  const auto start = Clock::now();
  auto installed = install_plugin({kBundleId, url, digest, InstallScope::kUser}, state, sink);
  const double wall = seconds_between(start, Clock::now());
  if (!installed) {
    std::fprintf(stderr, "install failed: %s\n", installed.error().text().c_str());
    return 1;
  }
  fmt::print("start {:.3f} install {:.3f} download {:.3f} cpu {:.3f} events {}\n", started, wall,
             seconds_between(start, sink.installing), process_times().cpu, sink.count);
  return 0;
}

}  // namespace
}  // namespace korvale::bench

int main(int argc, char** argv) {
  const double started = korvale::bench::process_times().since_creation;
  if (argc == 2 && std::string(argv[1]) == "--empty") {
    fmt::print("start {:.3f}\n", started);
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: install_bench_windows URL SHA256 | --empty\n");
    return 2;
  }
  return korvale::bench::install(argv[1], argv[2], started);
}
