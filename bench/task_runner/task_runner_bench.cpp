// How long a command waits to start while other commands are stalled (for example downloads
// that receive nothing). Each background command runs on a thread of its own, so the wait should
// not grow with the number of stalled commands.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "runtime/task_runner.h"

namespace {

using Clock = std::chrono::steady_clock;

// Median start latency of `samples` quick tasks while `stalled` tasks block.
double median_start_micros(int stalled, int samples) {
  korvale::TaskRunner runner;
  std::atomic<bool> release{false};
  for (int i = 0; i < stalled; ++i) {
    runner.spawn([&release] {
      while (!release.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }
  std::vector<double> latencies;
  for (int i = 0; i < samples; ++i) {
    std::promise<Clock::time_point> started;
    auto start_time = started.get_future();
    const auto submitted = Clock::now();
    runner.spawn([&started] { started.set_value(Clock::now()); });
    latencies.push_back(
        std::chrono::duration<double, std::micro>(start_time.get() - submitted).count());
  }
  release = true;
  std::sort(latencies.begin(), latencies.end());
  return latencies[latencies.size() / 2];
}

}  // namespace

int main() {
  fmt::print("{:>16} {:>22}\n", "stalled commands", "median start (us)");
  for (int stalled : {0, 8, 64, 256}) {
    fmt::print("{:>16} {:>22.1f}\n", stalled, median_start_micros(stalled, 200));
  }
}
