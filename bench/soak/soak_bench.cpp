// Keeps korvale-serve busy for N minutes (default 10) as a studio would: W workers (default 4)
// each install, update, list and remove extensions of their own over and over, while S event
// streams (default 5) listen and reconnect. Reports the operations, the failures by text,
// korvale-serve's resident memory after the first minute and at the end, its open descriptors,
// and the launcher's helper folders (".korvale-…" beside the extensions, staging entries) left
// once everything has ended.
//
//   soak_bench [--minutes N] [--workers W] [--streams S]
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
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

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Extensions per worker: a worker goes through them in turn, so that installs of one extension
// meet listings and removals of the others.
constexpr int kExtensionsPerWorker = 2;

struct Options {
  double minutes = 10;
  int workers = 4;
  size_t streams = 5;
};

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--minutes")
      options.minutes = std::stod(argv[i + 1]);
    else if (flag == "--workers")
      options.workers = std::stoi(argv[i + 1]);
    else if (flag == "--streams")
      options.streams = static_cast<size_t>(std::stoul(argv[i + 1]));
    else
      throw std::invalid_argument("unknown option " + flag);
  }
  return options;
}

long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:"))
      return std::atol(line.c_str() + line.find(':') + 1);
  }
  return -1;
}

long open_descriptors(pid_t pid) {
  long count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(fmt::format("/proc/{}/fd", pid)))
    ++count;
  return count;
}

std::string extension_id(int worker, int index) {
  return fmt::format("com.korvale.soak{}x{}", worker, index);
}

// A package of a few files, version `version`.
std::string package(const std::string& version) {
  std::vector<test::ZipEntry> entries = {
      test::zip_file("CSXS/manifest.xml", test::manifest_xml(version))};
  for (int file = 0; file < 20; ++file)
    entries.push_back(test::zip_file(fmt::format("js/part{}.js", file),
                                     std::string(4096, static_cast<char>('a' + file))));
  test::TempDir scratch;
  test::write_zip(scratch / "p.zxp", entries);
  return test::read_file(scratch / "p.zxp");
}

// Operations and failures, counted by every worker.
class Tally {
 public:
  void count(const std::string& operation, const test::HttpAnswer& answer) {
    std::lock_guard lock(mutex_);
    ++operations_;
    const Json body = answer.json();
    if (answer.status == 200 && body.is_object() && body.value("ok", false))
      return;
    const std::string text = body.is_object() && body.contains("error")
                                 ? body["error"].dump()
                                 : fmt::format("HTTP {} {}", answer.status, answer.body);
    ++failures_[operation + ": " + text];
  }

  void print() const {
    std::lock_guard lock(mutex_);
    long failed = 0;
    for (const auto& [text, count] : failures_)
      failed += count;
    fmt::print("operations {}, failed {}\n", operations_, failed);
    for (const auto& [text, count] : failures_)
      fmt::print("  {:>7} × {}\n", count, text);
  }

 private:
  mutable std::mutex mutex_;
  long operations_ = 0;
  std::map<std::string, long> failures_;
};

void work(test::ServeProcess& serve, const test::DownloadServer& server, int worker,
          const std::atomic<bool>& stop, Tally& tally) {
  for (long round = 0; !stop; ++round) {
    const std::string id = extension_id(worker, static_cast<int>(round % kExtensionsPerWorker));
    for (const char* version : {"1.0", "2.0"}) {
      tally.count("install", serve.call("install_plugin",
                                        {{"bundleId", id},
                                         {"zxpUrl", server.url(fmt::format("/{}.zxp", version))}}));
      tally.count("list", serve.call("list_installed_plugins"));
    }
    tally.count("remove", serve.call("uninstall_plugin", {{"bundleId", id}}));
    tally.count("list", serve.call("list_installed_plugins"));
  }
}

// Keeps `count` event streams open, closing the oldest and opening a new one every half second,
// as pages that reload do.
void reconnect_streams(test::EventStreams& streams, size_t count, const std::atomic<bool>& stop,
                       Tally& tally) {
  std::vector<size_t> open;
  while (!stop) {
    while (open.size() < count) {
      const test::EventStreams::Opened opened = streams.open();
      tally.count("stream", {opened.status, opened.status == 200 ? R"({"ok":true})" : opened.body});
      if (opened.stream)
        open.push_back(*opened.stream);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (!open.empty()) {
      streams.close(open.front());
      open.erase(open.begin());
    }
  }
}

// The launcher's own folders left beside the extensions and in staging.
std::vector<std::string> helpers_left(const test::WinePrefix& prefix) {
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(prefix.user_extensions())) {
    if (entry.path().filename().string().starts_with(".korvale-"))
      left.push_back(entry.path().filename().string());
  }
  const fs::path staging = prefix.roaming() / "KorvaleLauncher/staging";
  if (fs::exists(staging)) {
    for (const auto& entry : fs::directory_iterator(staging))
      left.push_back("staging/" + entry.path().filename().string());
  }
  return left;
}

int bench(const Options& options) {
  test::DownloadServer server;
  server.put_file("/1.0.zxp", package("1.0"));
  server.put_file("/2.0.zxp", package("2.0"));
  test::WinePrefix prefix;
  fs::create_directories(prefix.user_extensions());
  test::ServeProcess serve({{}, {{"WINEPREFIX", prefix.path().string()}, {"NO_COLOR", "1"}}});
  serve.invoke("list_installed_plugins");
  // The page listens to the install events, as the application's page does.
  serve.invoke("event.listen", {{"event", "plugin:install-progress"}});
  fmt::print(
      "{} minutes, {} workers, {} event streams reconnecting; korvale-serve RSS at start "
      "{} KiB, {} descriptors\n",
      options.minutes, options.workers, options.streams, resident_kib(serve.pid()),
      open_descriptors(serve.pid()));

  Tally tally;
  std::atomic<bool> stop{false};
  test::EventStreams streams(serve.port(), serve.token());
  std::vector<std::thread> threads;
  for (int worker = 0; worker < options.workers; ++worker)
    threads.emplace_back(work, std::ref(serve), std::cref(server), worker, std::cref(stop),
                         std::ref(tally));
  threads.emplace_back(reconnect_streams, std::ref(streams), options.streams, std::cref(stop),
                       std::ref(tally));

  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double, std::ratio<60>>(options.minutes);
  long rss_first_minute = -1;
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (rss_first_minute < 0 && Clock::now() - start >= std::chrono::minutes(1)) {
      rss_first_minute = resident_kib(serve.pid());
      fmt::print("after 1 minute: RSS {} KiB, {} descriptors\n", rss_first_minute,
                 open_descriptors(serve.pid()));
    }
  }
  stop = true;
  for (std::thread& thread : threads)
    thread.join();
  // A last listing once every call has been answered.
  tally.count("list", serve.call("list_installed_plugins"));
  const long rss_end = resident_kib(serve.pid());
  const std::string growth = rss_first_minute < 0 ? std::string("the run was shorter than a minute")
                                                  : fmt::format("{:+} KiB after the first minute",
                                                                rss_end - rss_first_minute);
  fmt::print("at the end: RSS {} KiB ({}), {} descriptors\n", rss_end, growth,
             open_descriptors(serve.pid()));
  tally.print();
  const std::vector<std::string> left = helpers_left(prefix);
  fmt::print("helper folders left: {}{}\n", left.size(), left.empty() ? "" : " —");
  for (const std::string& name : left)
    fmt::print("  {}\n", name);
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
    fmt::print(stderr, "soak_bench: {}\n", error.what());
    return 1;
  }
}
