// Installs a package of about 200 MB with about 2,000 entries (text and incompressible files)
// from the test download server through install_plugin, with a digest, in two ways per round:
// - at full speed, side by side with `curl -s -o pkg URL && sha256sum pkg && bsdtar -xf pkg -C dir`
//   on the same file and server: the ratio of the wall times;
// - from the same server limited to a steady rate (--rate, default 40 MB/s), against
//   extract_package() of the same package alone: the time from the last received byte to "done"
//   and its ratio to the unpack alone.
// Prints each round, the medians and the growth of this process's peak resident memory during
// each install.
//
//   install_bench [runs] [--rate BYTES_PER_SECOND]      (default 5 runs)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "install/extract_package.h"
#include "install/install_pipeline.h"
#include "install/sha256.h"

extern char** environ;

namespace korvale {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTextFiles = 1000;
constexpr int kNoiseFiles = 1000;
constexpr size_t kTextSize = 60 * 1024;
constexpr size_t kNoiseSize = 180 * 1024;

// Counts the events and notes when the last chunk arrived, when "installing" came (the check and
// the swap) and when "done" did.
struct CountingSink final : EventSink {
  void emit(std::string_view, const Json& payload) override {
    ++count;
    const auto now = Clock::now();
    if (payload["phase"] == "downloading")
      last_chunk = now;
    else if (payload["phase"] == "installing")
      installing = now;
    else if (payload["phase"] == "done")
      done = now;
  }
  long count = 0;
  Clock::time_point last_chunk, installing, done;
};

void run_or_throw(const std::string& command) {
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

void write_bytes(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
}

// The package's contents: prose-like text that deflates about 3:1, and random bytes that do not.
void make_package(const fs::path& work) {
  const fs::path contents = work / "contents";
  std::mt19937_64 random(42);
  const std::vector<std::string> words = {"panel",    "extension", "colour", "grade", "timeline",
                                          "render",   "layer",     "mask",   "frame", "export",
                                          "keyframe", "effect",    "preset", "audio", "clip"};
  write_bytes(contents / "CSXS/manifest.xml",
              "<ExtensionManifest ExtensionBundleVersion=\"1.0.0\"></ExtensionManifest>");
  for (int i = 0; i < kTextFiles; ++i) {
    std::string text;
    while (text.size() < kTextSize)
      text += words[random() % words.size()] + ((random() % 12) == 0 ? ".\n" : " ");
    write_bytes(contents / fmt::format("js/module{:02}/file{:04}.js", i % 40, i), text);
  }
  std::string noise(kNoiseSize, '\0');
  for (int i = 0; i < kNoiseFiles; ++i) {
    for (char& byte : noise)
      byte = static_cast<char>(random());
    write_bytes(contents / fmt::format("assets/pack{:02}/blob{:04}.bin", i % 40, i), noise);
  }
  fs::create_directories(work / "serve");
  run_or_throw(fmt::format("cd '{}' && zip -q -r '{}' .", contents.string(),
                           (work / "serve/pkg.zxp").string()));
  fs::remove_all(contents);
}

// A Wine-style prefix whose roaming folder receives the launcher's and CEP's folders.
void make_prefix(const fs::path& prefix) {
  const char* user = std::getenv("USER");
  fs::create_directories(prefix / "drive_c/users" / (user ? user : "root") / "AppData/Roaming");
  fs::create_directories(prefix / "dosdevices");
  fs::create_directory_symlink("../drive_c", prefix / "dosdevices/c:");
  write_bytes(prefix / "system.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n\n");
  setenv("WINEPREFIX", prefix.c_str(), 1);
}

class Server {
 public:
  Server(const fs::path& root, const fs::path& rules) {
    int out[2];
    if (pipe(out) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string script = KORVALE_SOURCE_DIR "/tools/download_server.py";
    const std::string root_text = root.string();
    const std::string rules_text = rules.string();
    const char* argv[] = {"python3", script.c_str(),     "--root", root_text.c_str(),
                          "--rules", rules_text.c_str(), nullptr};
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      throw std::runtime_error("cannot start the download server");
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
      line += c;
    close(out[0]);
    const std::string prefix = "listening on ";
    if (!line.starts_with(prefix))
      throw std::runtime_error("download server said: " + line);
    base_ = line.substr(prefix.size());
  }
  ~Server() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::string url(std::string_view path) const { return base_ + std::string(path); }

 private:
  pid_t pid_ = -1;
  std::string base_;
};

// This process's resident memory in KiB: now ("VmRSS") or its peak ("VmHWM").
long memory_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field))
      return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Restarts the peak counter so that VmHWM tells the peak of what follows.
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU seconds (user and system) used so far by this process or by its waited-for children.
double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string file_sha256(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  Sha256 digest;
  std::string block(1 << 20, '\0');
  while (in.read(block.data(), static_cast<long>(block.size())) || in.gcount() > 0)
    digest.update(std::string_view(block.data(), static_cast<size_t>(in.gcount())));
  return digest.hex_digest();
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// One install of the package at `url` into an extensions folder emptied first.
struct InstallRun {
  double wall = 0;
  double cpu = 0;
  double download = 0;         // until "installing"
  double after_last_byte = 0;  // from the last chunk to "done"
  long peak_growth_kib = 0;
  long events = 0;
};

InstallRun install_once(const std::string& url, const std::string& digest, InstallState& state) {
  auto extension = cep_extensions_dir(InstallScope::kUser);
  fs::remove_all(*extension);
  CountingSink sink;
  const long before = memory_kib("VmRSS");
  reset_peak();
  const double cpu = cpu_seconds(RUSAGE_SELF);
  const auto start = Clock::now();
  auto installed =
      install_plugin({"com.korvale.bench", url, digest, InstallScope::kUser}, state, sink);
  InstallRun run;
  run.wall = seconds_since(start);
  run.cpu = cpu_seconds(RUSAGE_SELF) - cpu;
  run.peak_growth_kib = memory_kib("VmHWM") - before;
  if (!installed)
    throw std::runtime_error("install failed: " + installed.error().text());
  run.download = seconds_between(start, sink.installing);
  run.after_last_byte = seconds_between(sink.last_chunk, sink.done);
  run.events = sink.count;
  return run;
}

int run(int runs, double rate) {
  const fs::path work = fs::temp_directory_path() / fmt::format("korvale-bench-{}", getpid());
  fs::create_directories(work);
  fmt::print("preparing the package in {}\n", work.string());
  make_package(work);
  make_prefix(work / "prefix");
  const fs::path package = work / "serve/pkg.zxp";
  fs::copy_file(package, work / "serve/paced.zxp");
  const std::uintmax_t package_size = fs::file_size(package);
  const std::string digest = file_sha256(package);
  fmt::print("package: {:.1f} MB, {} files\n", static_cast<double>(package_size) / 1e6,
             kTextFiles + kNoiseFiles + 1);
  write_bytes(work / "rules.json", fmt::format("{{\"/paced.zxp\": {{\"rate\": {:.0f}}}}}", rate));

  Server server(work / "serve", work / "rules.json");
  InstallState state;
  std::vector<double> core_times, baseline_times, core_cpu, baseline_cpu, full_downloads;
  std::vector<double> curl_times;
  std::vector<double> paced_tails, unpack_times, paced_downloads;
  long peak_growth = 0;
  fmt::print(
      "{:>4} {:>9} {:>9} {:>10} {:>9} {:>9} {:>10} | {:>10} {:>10} {:>10} {:>8} | {:>10} "
      "{:>7}\n",
      "run", "core (s)", "down (s)", "base (s)", "curl (s)", "core CPU", "base CPU", "paced (s)",
      "tail (s)", "unpack (s)", "tail/unp", "peak (KiB)", "events");
  for (int i = 0; i < runs; ++i) {
    const InstallRun full = install_once(server.url("/pkg.zxp"), digest, state);
    core_times.push_back(full.wall);
    core_cpu.push_back(full.cpu);
    full_downloads.push_back(full.download);

    const fs::path dir = work / "baseline";
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
    // The three tools one after the other, each timed, so that the download alone shows too.
    const std::string steps[] = {
        fmt::format("curl -s -o '{}/pkg' '{}'", dir.string(), server.url("/pkg.zxp")),
        fmt::format("sha256sum '{}/pkg' >/dev/null", dir.string()),
        fmt::format("bsdtar -xf '{0}/pkg' -C '{0}/out'", dir.string())};
    double cpu = cpu_seconds(RUSAGE_CHILDREN);
    double baseline = 0;
    for (const std::string& step : steps) {
      const auto start = Clock::now();
      run_or_throw(step);
      baseline += seconds_since(start);
      if (&step == &steps[0])
        curl_times.push_back(seconds_since(start));
    }
    baseline_times.push_back(baseline);
    baseline_cpu.push_back(cpu_seconds(RUSAGE_CHILDREN) - cpu);
    fs::remove_all(dir);

    const InstallRun paced = install_once(server.url("/paced.zxp"), digest, state);
    paced_tails.push_back(paced.after_last_byte);
    paced_downloads.push_back(paced.download);

    const fs::path unpacked = work / "unpack-alone";
    fs::remove_all(unpacked);
    fs::create_directories(unpacked);
    const auto start = Clock::now();
    if (auto extracted = extract_package(package, unpacked); !extracted)
      throw std::runtime_error("unpack failed: " + extracted.error().text());
    unpack_times.push_back(seconds_since(start));
    fs::remove_all(unpacked);

    peak_growth = std::max({peak_growth, full.peak_growth_kib, paced.peak_growth_kib});
    fmt::print(
        "{:>4} {:>9.3f} {:>9.3f} {:>10.3f} {:>9.3f} {:>9.3f} {:>10.3f} | {:>10.3f} {:>10.3f} "
        "{:>10.3f} {:>8.2f} | {:>10} {:>7}\n",
        i + 1, full.wall, full.download, baseline_times.back(), curl_times.back(), full.cpu,
        baseline_cpu.back(), paced.wall, paced.after_last_byte, unpack_times.back(),
        paced.after_last_byte / unpack_times.back(),
        std::max(full.peak_growth_kib, paced.peak_growth_kib), full.events);
  }
  const double size_mb = static_cast<double>(package_size) / 1e6;
  fmt::print(
      "full speed: median core {:.3f} s (download at {:.0f} MB/s), baseline {:.3f} s (curl "
      "alone {:.3f} s, {:.0f} MB/s), ratio {:.2f}; median CPU ratio {:.2f}\n",
      median(core_times), size_mb / median(full_downloads), median(baseline_times),
      median(curl_times), size_mb / median(curl_times), median(core_times) / median(baseline_times),
      median(core_cpu) / median(baseline_cpu));
  fmt::print(
      "server limited to {:.0f} MB/s (download {:.3f} s, {:.1f} MB/s received): median last byte "
      "to done {:.3f} s, unpack alone {:.3f} s, ratio {:.2f}\n",
      rate / 1e6, median(paced_downloads), size_mb / median(paced_downloads), median(paced_tails),
      median(unpack_times), median(paced_tails) / median(unpack_times));
  fmt::print("peak RSS growth {:.1f} MiB\n", static_cast<double>(peak_growth) / 1024);
  fs::remove_all(work);
  return 0;
}

}  // namespace
}  // namespace korvale

int main(int argc, char** argv) {
  try {
    int runs = 5;
    double rate = 40e6;
    for (int i = 1; i < argc; ++i) {
      const std::string argument = argv[i];
      if (argument == "--rate" && i + 1 < argc)
        rate = std::atof(argv[++i]);
      else
        runs = std::atoi(argv[i]);
    }
    if (runs < 1 || rate <= 0)
      throw std::invalid_argument("usage: install_bench [runs] [--rate BYTES_PER_SECOND]");
    return korvale::run(runs, rate);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
