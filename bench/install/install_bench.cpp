// Installs a package of about 200 MB with about 2,000 entries (text and incompressible files)
// from the test download server through install_plugin, with a digest, and side by side does the
// same work with `curl -s -o pkg URL && sha256sum pkg && bsdtar -xf pkg -C dir` on the same file
// and server. Prints the wall times of each run, the ratio of the medians and the growth of this
// process's peak resident memory during each install.
//
//   install_bench [runs]        (default 3; runs alternate between the two sides)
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

// Counts the events and notes when the unpack starts, to split the core's time in two.
struct CountingSink final : EventSink {
  void emit(std::string_view, const Json& payload) override {
    ++count;
    if (payload["phase"] == "installing")
      unpack_start = Clock::now();
  }
  long count = 0;
  Clock::time_point unpack_start;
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
  explicit Server(const fs::path& root) {
    int out[2];
    if (pipe(out) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string script = KORVALE_SOURCE_DIR "/tools/download_server.py";
    const std::string root_text = root.string();
    const char* argv[] = {"python3", script.c_str(), "--root", root_text.c_str(), nullptr};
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

int run(int runs) {
  const fs::path work = fs::temp_directory_path() / fmt::format("korvale-bench-{}", getpid());
  fs::create_directories(work);
  fmt::print("preparing the package in {}\n", work.string());
  make_package(work);
  make_prefix(work / "prefix");
  const fs::path package = work / "serve/pkg.zxp";
  const std::string digest = file_sha256(package);
  fmt::print("package: {:.1f} MB, {} files\n", static_cast<double>(fs::file_size(package)) / 1e6,
             kTextFiles + kNoiseFiles + 1);

  Server server(work / "serve");
  const std::string url = server.url("/pkg.zxp");
  InstallState state;
  CountingSink sink;
  std::vector<double> core_times, baseline_times, core_cpu, baseline_cpu;
  long peak_growth = 0;
  fmt::print("{:>4} {:>9} {:>14} {:>13} {:>10} {:>14} {:>18} {:>7}\n", "run", "core (s)",
             "download (s)", "baseline (s)", "core CPU", "baseline CPU", "peak growth (KiB)",
             "events");
  for (int i = 0; i < runs; ++i) {
    auto extension = cep_extensions_dir(InstallScope::kUser);
    fs::remove_all(*extension);
    sink.count = 0;
    const long before = memory_kib("VmRSS");
    reset_peak();
    double cpu = cpu_seconds(RUSAGE_SELF);
    auto start = Clock::now();
    auto installed =
        install_plugin({"com.korvale.bench", url, digest, InstallScope::kUser}, state, sink);
    core_times.push_back(seconds_since(start));
    core_cpu.push_back(cpu_seconds(RUSAGE_SELF) - cpu);
    const double download = std::chrono::duration<double>(sink.unpack_start - start).count();
    const long growth = memory_kib("VmHWM") - before;
    peak_growth = std::max(peak_growth, growth);
    if (!installed) {
      fmt::print(stderr, "install failed: {}\n", installed.error().text());
      return 1;
    }

    const fs::path dir = work / "baseline";
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
    const std::string baseline = fmt::format(
        "curl -s -o '{0}/pkg' '{1}' && sha256sum '{0}/pkg' >/dev/null && "
        "bsdtar -xf '{0}/pkg' -C '{0}/out'",
        dir.string(), url);
    cpu = cpu_seconds(RUSAGE_CHILDREN);
    start = Clock::now();
    run_or_throw(baseline);
    baseline_times.push_back(seconds_since(start));
    baseline_cpu.push_back(cpu_seconds(RUSAGE_CHILDREN) - cpu);
    fmt::print("{:>4} {:>9.3f} {:>14.3f} {:>13.3f} {:>10.3f} {:>14.3f} {:>18} {:>7}\n", i + 1,
               core_times.back(), download, baseline_times.back(), core_cpu.back(),
               baseline_cpu.back(), growth, sink.count);
  }
  fmt::print(
      "median wall: core {:.3f} s, baseline {:.3f} s, ratio {:.2f}; median CPU ratio {:.2f}; "
      "peak RSS growth {:.1f} MiB\n",
      median(core_times), median(baseline_times), median(core_times) / median(baseline_times),
      median(core_cpu) / median(baseline_cpu), static_cast<double>(peak_growth) / 1024);
  fs::remove_all(work);
  return 0;
}

}  // namespace
}  // namespace korvale

int main(int argc, char** argv) {
  try {
    return korvale::run(argc > 1 ? std::atoi(argv[1]) : 3);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
