// Loads korvale-serve as a crowd of pages would: opens N event streams (default 256, the most it
// serves), then runs M installs of packages of S MB from the test download server together with
// M lists of installed extensions, all at once. Reports for each run the time until every call
// was answered and until every stream had received every install's "done" event, and
// korvale-serve's threads and resident memory (from /proc): idle, with the streams open, and at
// their peak during the installs. A fresh korvale-serve and prefix serve each run.
//
//   event_streams_bench [--streams N] [--installs M] [--megabytes S] [--runs R]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "install/zip_builder.h"
#include "support/download_server.h"
#include "support/event_streams.h"
#include "support/serve_process.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"

namespace korvale {
namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  size_t streams = 256;
  int installs = 20;
  size_t megabytes = 5;
  int runs = 3;
};

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const long value = std::stol(argv[i + 1]);
    if (flag == "--streams") {
      options.streams = static_cast<size_t>(value);
    } else if (flag == "--installs") {
      options.installs = static_cast<int>(value);
    } else if (flag == "--megabytes") {
      options.megabytes = static_cast<size_t>(value);
    } else if (flag == "--runs") {
      options.runs = static_cast<int>(value);
    } else {
      throw std::invalid_argument("unknown option " + flag);
    }
  }
  return options;
}

// Threads and resident memory of a process, from /proc/<pid>/status.
struct ProcessFigures {
  long threads = 0;
  long rss_kib = 0;
  long peak_rss_kib = 0;
};

ProcessFigures figures_of(pid_t pid) {
  ProcessFigures figures;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    const auto value = [&] { return std::atol(line.c_str() + line.find(':') + 1); };
    if (line.starts_with("Threads:"))
      figures.threads = value();
    else if (line.starts_with("VmRSS:"))
      figures.rss_kib = value();
    else if (line.starts_with("VmHWM:"))
      figures.peak_rss_kib = value();
  }
  return figures;
}

// Samples a process every few milliseconds and keeps the highest thread count seen.
class ThreadPeak {
 public:
  explicit ThreadPeak(pid_t pid)
      : sampler_([this, pid] {
          while (!stop_) {
            peak_ = std::max(peak_.load(), figures_of(pid).threads);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  ~ThreadPeak() {
    stop_ = true;
    sampler_.join();
  }
  long peak() const { return peak_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> peak_{0};
  std::thread sampler_;
};

size_t done_events(const std::vector<test::SseEvent>& events) {
  return static_cast<size_t>(std::count_if(events.begin(), events.end(), [](const auto& event) {
    return event.data.find(R"("phase":"done")") != std::string::npos;
  }));
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void run_once(const Options& options, test::DownloadServer& server, int run) {
  test::WinePrefix prefix;
  test::ServeProcess serve({{}, {{"WINEPREFIX", prefix.path().string()}, {"NO_COLOR", "1"}}});
  serve.invoke("list_installed_plugins");  // the server's workers are all started once it answers
  // The page listens to the install events, as the application's page does.
  serve.invoke("event.listen", {{"event", "plugin:install-progress"}});
  const ProcessFigures idle = figures_of(serve.pid());

  test::EventStreams streams(serve.port(), serve.token());
  const auto opening = Clock::now();
  for (size_t i = 0; i < options.streams; ++i) {
    if (streams.open().status != 200)
      throw std::runtime_error(fmt::format("stream {} was refused", i));
  }
  const double open_time = seconds_since(opening);
  const ProcessFigures listening = figures_of(serve.pid());

  ThreadPeak thread_peak(serve.pid());
  const auto start = Clock::now();
  std::vector<std::future<test::HttpAnswer>> calls;
  for (int i = 0; i < options.installs; ++i) {
    const std::string id = fmt::format("com.korvale.bench{}", i);
    calls.push_back(std::async(std::launch::async, [&serve, &server, id] {
      return serve.call("install_plugin",
                        {{"bundleId", id}, {"zxpUrl", server.url("/" + id + ".zxp")}});
    }));
    calls.push_back(
        std::async(std::launch::async, [&serve] { return serve.call("list_installed_plugins"); }));
  }
  for (size_t i = 0; i < calls.size(); ++i) {
    const test::HttpAnswer answer = calls[i].get();
    if (answer.status != 200 || answer.json()["ok"] != true) {
      throw std::runtime_error(fmt::format("{} {} answered {}: {}\n{}", i % 2 ? "list" : "install",
                                           i / 2, answer.status, answer.body, serve.output()));
    }
  }
  const double calls_time = seconds_since(start);
  const bool delivered = streams.wait_until(
      [&] {
        for (size_t i = 0; i < options.streams; ++i) {
          if (done_events(streams.events(i)) < static_cast<size_t>(options.installs))
            return false;
        }
        return true;
      },
      std::chrono::seconds(300));
  const double delivered_time = seconds_since(start);
  const ProcessFigures after = figures_of(serve.pid());

  const size_t events = options.streams > 0 ? streams.events(0).size() : 0;
  size_t dropped = 0;
  for (size_t i = 0; i < options.streams; ++i)
    dropped += streams.ended(i) || streams.events(i).size() != events;
  fmt::print("{:>4} {:>9.3f} {:>9.3f} {:>10.3f} {:>9} {:>8} {:>8} {:>9} {:>9} {:>9} {:>7} {:>7}\n",
             run, open_time, calls_time, delivered ? delivered_time : -1.0, idle.threads,
             listening.threads, thread_peak.peak(), idle.rss_kib, listening.rss_kib,
             after.peak_rss_kib, events, dropped);
}

int bench(const Options& options) {
  test::DownloadServer server;
  fmt::print("preparing {} packages of {} MB\n", options.installs, options.megabytes);
  for (int i = 0; i < options.installs; ++i) {
    test::TempDir scratch;
    test::write_zip(
        scratch / "p.zxp",
        {test::zip_folder("CSXS/"), test::zip_file("CSXS/manifest.xml", test::manifest_xml("1.0")),
         test::zip_file(
             "payload.bin",
             test::incompressible_bytes(options.megabytes * 1000 * 1000, static_cast<unsigned>(i)),
             test::ZipEntry::Method::kStore)});
    server.put_file(fmt::format("/com.korvale.bench{}.zxp", i), test::read_file(scratch / "p.zxp"));
  }
  fmt::print("{} streams, {} installs and {} lists at once\n", options.streams, options.installs,
             options.installs);
  fmt::print("{:>4} {:>9} {:>9} {:>10} {:>9} {:>8} {:>8} {:>9} {:>9} {:>9} {:>7} {:>7}\n", "run",
             "open (s)", "calls (s)", "events (s)", "thr idle", "thr strm", "thr peak", "RSS idle",
             "RSS strm", "RSS peak", "events", "dropped");
  for (int run = 1; run <= options.runs; ++run)
    run_once(options, server, run);
  return 0;
}

}  // namespace
}  // namespace korvale

int main(int argc, char** argv) {
  // The programs the test helpers start, unless the environment names others.
  setenv("KORVALE_SERVE", KORVALE_SERVE_PATH, 0);
  setenv("KORVALE_SOURCE_DIR", KORVALE_SOURCE_DIR, 0);
  try {
    return korvale::bench(korvale::parse_options(argc, argv));
  } catch (const std::exception& error) {
    fmt::print(stderr, "event_streams_bench: {}\n", error.what());
    return 1;
  }
}
