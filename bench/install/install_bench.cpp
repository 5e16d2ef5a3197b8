// Installs a package of about 200 MB with about 2,000 entries (text and incompressible files)
// from the test download server through install_plugin, with a digest, in these ways per round:
// - at full speed, side by side with `curl -s -o pkg URL && sha256sum pkg && bsdtar -xf pkg -C dir`
//   on the same file and server: the ratio of the wall times;
// - with --windows, right after that install, the Windows build's install_bench_windows under
//   Wine on the same file and server, into the real AppData of a throw-away Wine prefix (made
//   once before the rounds, with its wineserver kept running): the ratio of its wall time to the
//   Linux install's, and an empty run of the same program for the cost of starting it;
// - from the same server limited to a steady rate (--rate, default 40 MB/s), against
//   extract_package() of the same package alone: the time from the last received byte to "done"
//   and its ratio to the unpack alone;
// - at full speed, the same contents signed (META-INF/signatures.xml, one digest per file, by
//   tools/sign_package.py with a certificate made for the run), twice: with the entries in name
//   order, where the signature comes second, and with the signature as the last entry, so that
//   the unpack learns only at the end that the package is signed. Both against the same baseline
//   as the unsigned install, and against the unsigned install.
// Prints each round, the medians and the growth of this process's peak resident memory during
// each install.
//
//   install_bench [runs] [--rate BYTES_PER_SECOND] [--windows INSTALL_BENCH_WINDOWS_EXE]
//   (default 5 runs)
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
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "install/extract_package.h"
#include "install/install_pipeline.h"
#include "install/sha256.h"
#include "timing_sink.h"
#include "trust/package_signature.h"
#include "windows_side.h"

extern char** environ;

namespace korvale {
namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::seconds_between;
using bench::WindowsRun;
using bench::WindowsSide;

constexpr int kTextFiles = 1000;
constexpr int kNoiseFiles = 1000;
constexpr size_t kTextSize = 60 * 1024;
constexpr size_t kNoiseSize = 180 * 1024;

void run_or_throw(const std::string& command) {
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

void write_bytes(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
}

// Signs the package's contents as a maker would, with a self-signed certificate made for the run.
void sign_contents(const fs::path& contents, const fs::path& work) {
  const fs::path key = work / "signer-key.pem";
  const fs::path cert = work / "signer-cert.pem";
  run_or_throw(
      fmt::format("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj '/CN=Bench Signer' "
                  "-keyout '{}' -out '{}' 2>/dev/null",
                  key.string(), cert.string()));
  run_or_throw(fmt::format("python3 '{}' '{}' --key '{}' --cert '{}'",
                           KORVALE_SOURCE_DIR "/tools/sign_package.py", contents.string(),
                           key.string(), cert.string()));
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
  sign_contents(contents, work);
  // Every folder and file in name order ("CSXS/manifest.xml", "META-INF/signatures.xml",
  // "assets/…", "js/…"), and the same with the signature moved to the end.
  const std::string names = "find . -mindepth 1 | sed 's|^\\./||' | LC_ALL=C sort";
  const std::string signature(kSignaturePath);
  run_or_throw(fmt::format("cd '{}' && {} | zip -q '{}' -@", contents.string(), names,
                           (work / "serve/signed.zxp").string()));
  run_or_throw(fmt::format("cd '{}' && ({} | grep -vx '{}'; echo '{}') | zip -q '{}' -@",
                           contents.string(), names, signature, signature,
                           (work / "serve/signed-last.zxp").string()));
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

// One install of the package at `url` into an extensions folder emptied first.
struct InstallRun {
  double wall = 0;
  double cpu = 0;
  double download = 0;         // until "installing"
  double after_last_byte = 0;  // from the last chunk to "done"
  long peak_growth_kib = 0;
  long events = 0;
};

InstallRun install_once(const std::string& url, const std::string& digest, InstallState& state,
                        SignatureStatus expected = SignatureStatus::kUnsigned) {
  auto extension = cep_extensions_dir(InstallScope::kUser);
  fs::remove_all(*extension);
  bench::TimingSink sink;
  const long before = memory_kib("VmRSS");
  reset_peak();
  const double cpu = cpu_seconds(RUSAGE_SELF);
  const auto start = Clock::now();
  auto installed =
      install_plugin({bench::kBundleId, url, digest, InstallScope::kUser}, state, sink);
  InstallRun run;
  run.wall = seconds_since(start);
  run.cpu = cpu_seconds(RUSAGE_SELF) - cpu;
  run.peak_growth_kib = memory_kib("VmHWM") - before;
  if (!installed)
    throw std::runtime_error("install failed: " + installed.error().text());
  if (installed->signature.status != expected)
    throw std::runtime_error("the install did not report the signature status expected");
  run.download = seconds_between(start, sink.installing);
  run.after_last_byte = seconds_between(sink.last_chunk, sink.done);
  run.events = sink.count;
  return run;
}

// `curl -s -o pkg URL && sha256sum pkg && bsdtar -xf pkg -C dir` into an empty `dir`, each tool
// timed, so that the download alone shows too.
struct BaselineRun {
  double wall = 0;
  double curl = 0;
  double cpu = 0;  // of the three tools
};

BaselineRun baseline_once(const fs::path& dir, const std::string& url) {
  fs::remove_all(dir);
  fs::create_directories(dir / "out");
  const std::string steps[] = {fmt::format("curl -s -o '{}/pkg' '{}'", dir.string(), url),
                               fmt::format("sha256sum '{}/pkg' >/dev/null", dir.string()),
                               fmt::format("bsdtar -xf '{0}/pkg' -C '{0}/out'", dir.string())};
  BaselineRun run;
  const double cpu = cpu_seconds(RUSAGE_CHILDREN);
  for (const std::string& step : steps) {
    const auto start = Clock::now();
    run_or_throw(step);
    run.wall += seconds_since(start);
    if (&step == &steps[0])
      run.curl = seconds_since(start);
  }
  run.cpu = cpu_seconds(RUSAGE_CHILDREN) - cpu;
  fs::remove_all(dir);
  return run;
}

// The time check_package_signature() takes over the signed package unpacked into an empty `dir`:
// the check's own share of a signed install, apart from the noise of the download.
double signature_check_alone(const fs::path& package, const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  if (auto extracted = extract_package(package, dir); !extracted)
    throw std::runtime_error("unpack failed: " + extracted.error().text());
  const auto start = Clock::now();
  auto checked = check_package_signature(dir);
  const double seconds = seconds_since(start);
  if (!checked || checked->status != SignatureStatus::kSigned)
    throw std::runtime_error("the signed package did not check as signed");
  fs::remove_all(dir);
  return seconds;
}

// The time extract_package() takes to unpack `package` alone into an empty `dir`.
double unpack_alone(const fs::path& package, const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  const auto start = Clock::now();
  if (auto extracted = extract_package(package, dir); !extracted)
    throw std::runtime_error("unpack failed: " + extracted.error().text());
  const double seconds = seconds_since(start);
  fs::remove_all(dir);
  return seconds;
}

struct Setup {
  fs::path work;
  fs::path package;
  std::string digest;
  std::string full_url;
  std::string paced_url;
  std::string signed_url;
  std::string signed_digest;
  std::string signed_last_url;
  std::string signed_last_digest;
  const WindowsSide* windows = nullptr;
};

struct Round {
  InstallRun full;
  InstallRun signed_full;
  InstallRun signed_last;
  BaselineRun baseline;
  std::optional<WindowsRun> windows;
  InstallRun paced;
  double unpack = 0;
  double check = 0;  // the signature check alone
};

Round run_round(const Setup& setup, InstallState& state) {
  Round round;
  round.full = install_once(setup.full_url, setup.digest, state);
  round.signed_full =
      install_once(setup.signed_url, setup.signed_digest, state, SignatureStatus::kSigned);
  round.signed_last = install_once(setup.signed_last_url, setup.signed_last_digest, state,
                                   SignatureStatus::kSigned);
  if (setup.windows != nullptr)
    round.windows = setup.windows->install_once(setup.full_url, setup.digest);
  round.baseline = baseline_once(setup.work / "baseline", setup.full_url);
  round.paced = install_once(setup.paced_url, setup.digest, state);
  round.unpack = unpack_alone(setup.package, setup.work / "unpack-alone");
  round.check = signature_check_alone(setup.work / "serve/signed.zxp", setup.work / "check-alone");
  return round;
}

template <typename Field>
double median_of(const std::vector<Round>& rounds, Field field) {
  std::vector<double> values;
  for (const Round& round : rounds)
    values.push_back(field(round));
  return median(values);
}

void print_header(bool windows) {
  fmt::print(
      "{:>4} {:>9} {:>10} {:>9} {:>9} {:>10} {:>9} {:>9} {:>10} | {:>7} {:>7} {:>7} | {:>10} "
      "{:>10} {:>10} {:>8} | {:>10} {:>7}\n",
      "run", "core (s)", "signed (s)", "last (s)", "down (s)", "base (s)", "curl (s)", "core CPU",
      "base CPU", "c/base", "s/base", "l/base", "paced (s)", "tail (s)", "unpack (s)", "tail/unp",
      "peak (KiB)", "events");
  if (windows) {
    // The Windows program under Wine: its wall time; install_plugin, download and its CPU as
    // it tells them; the wineserver's CPU; an empty run, and its creation to main.
    fmt::print("{:>4} {:>9} {:>9} {:>10} {:>9} {:>9} {:>10} {:>10} {:>8} {:>7}\n", "win",
               "wine (s)", "inst (s)", "down (s)", "exe CPU", "srv CPU", "empty (s)", "start (s)",
               "win/core", "events");
  }
}

void print_round(int number, const Round& round) {
  fmt::print(
      "{:>4} {:>9.3f} {:>10.3f} {:>9.3f} {:>9.3f} {:>10.3f} {:>9.3f} {:>9.3f} {:>10.3f} | "
      "{:>7.2f} {:>7.2f} {:>7.2f} | {:>10.3f} {:>10.3f} {:>10.3f} {:>8.2f} | {:>10} {:>7}\n",
      number, round.full.wall, round.signed_full.wall, round.signed_last.wall, round.full.download,
      round.baseline.wall, round.baseline.curl, round.full.cpu, round.baseline.cpu,
      round.full.wall / round.baseline.wall, round.signed_full.wall / round.baseline.wall,
      round.signed_last.wall / round.baseline.wall, round.paced.wall, round.paced.after_last_byte,
      round.unpack, round.paced.after_last_byte / round.unpack,
      std::max(round.full.peak_growth_kib, round.paced.peak_growth_kib), round.full.events);
  if (const auto& windows = round.windows) {
    fmt::print(
        "{:>4} {:>9.3f} {:>9.3f} {:>10.3f} {:>9.3f} {:>9.3f} {:>10.3f} {:>10.3f} {:>8.2f} "
        "{:>7}\n",
        number, windows->wall, windows->install, windows->download, windows->cpu,
        windows->server_cpu, windows->empty_wall, windows->empty_start,
        windows->wall / round.full.wall, windows->events);
  }
}

void print_windows_summary(const std::vector<Round>& rounds) {
  const auto windows = [&](double WindowsRun::*field) {
    return median_of(rounds, [field](const Round& round) { return (*round.windows).*field; });
  };
  const auto core = [&](double InstallRun::*field) {
    return median_of(rounds, [field](const Round& round) { return round.full.*field; });
  };
  const double wall = windows(&WindowsRun::wall);
  const double install = windows(&WindowsRun::install);
  fmt::print(
      "windows under wine: median {:.3f} s against the Linux core's {:.3f} s, ratio {:.2f}\n", wall,
      core(&InstallRun::wall), wall / core(&InstallRun::wall));
  fmt::print(
      "  install_plugin in the program {:.3f} s (ratio {:.2f}), download {:.3f} s against "
      "{:.3f} s\n",
      install, install / core(&InstallRun::wall), windows(&WindowsRun::download),
      core(&InstallRun::download));
  fmt::print(
      "  start: an empty run {:.3f} s, creation to main {:.3f} s ({:.3f} s in the install "
      "runs)\n",
      windows(&WindowsRun::empty_wall), windows(&WindowsRun::empty_start),
      windows(&WindowsRun::start));
  const double cpu = windows(&WindowsRun::cpu);
  const double server_cpu = windows(&WindowsRun::server_cpu);
  fmt::print("  CPU: program {:.3f} s + wineserver {:.3f} s against {:.3f} s, ratio {:.2f}\n", cpu,
             server_cpu, core(&InstallRun::cpu), (cpu + server_cpu) / core(&InstallRun::cpu));
}

// Each install's ratio to the baseline of its round: lowest, median and highest over the rounds.
void print_ratio_spread(const std::vector<Round>& rounds) {
  const auto spread = [&](InstallRun Round::*install) {
    std::vector<double> ratios;
    for (const Round& round : rounds)
      ratios.push_back((round.*install).wall / round.baseline.wall);
    std::sort(ratios.begin(), ratios.end());
    return fmt::format("{:.2f}–{:.2f}–{:.2f}", ratios.front(), median(ratios), ratios.back());
  };
  fmt::print(
      "ratio to the baseline of the same round (lowest–median–highest): unsigned {}, signed {}, "
      "signature last {}\n",
      spread(&Round::full), spread(&Round::signed_full), spread(&Round::signed_last));
}

void print_summary(const std::vector<Round>& rounds, double size_mb, double rate) {
  const auto med = [&](auto field) { return median_of(rounds, field); };
  const double core = med([](const Round& r) { return r.full.wall; });
  const double baseline = med([](const Round& r) { return r.baseline.wall; });
  const double curl = med([](const Round& r) { return r.baseline.curl; });
  fmt::print(
      "full speed: median core {:.3f} s (download at {:.0f} MB/s), baseline {:.3f} s (curl "
      "alone {:.3f} s, {:.0f} MB/s), ratio {:.2f}; median CPU ratio {:.2f}\n",
      core, size_mb / med([](const Round& r) { return r.full.download; }), baseline, curl,
      size_mb / curl, core / baseline, med([](const Round& r) {
                                         return r.full.cpu;
                                       }) / med([](const Round& r) { return r.baseline.cpu; }));
  const double signed_core = med([](const Round& r) { return r.signed_full.wall; });
  const double signed_last = med([](const Round& r) { return r.signed_last.wall; });
  const double check = med([](const Round& r) { return r.check; });
  fmt::print(
      "signed package: median {:.3f} s (ratio to the baseline {:.2f}), signature last {:.3f} s "
      "({:.2f}), against {:.3f} s unsigned: {:.2f} and {:.2f}; the signature check alone {:.3f} "
      "s, {:.0f}% of the unsigned install\n",
      signed_core, signed_core / baseline, signed_last, signed_last / baseline, core,
      signed_core / core, signed_last / core, check, 100 * check / core);
  print_ratio_spread(rounds);
  const double paced_download = med([](const Round& r) { return r.paced.download; });
  const double tail = med([](const Round& r) { return r.paced.after_last_byte; });
  const double unpack = med([](const Round& r) { return r.unpack; });
  fmt::print(
      "server limited to {:.0f} MB/s (download {:.3f} s, {:.1f} MB/s received): median last byte "
      "to done {:.3f} s, unpack alone {:.3f} s, ratio {:.2f}\n",
      rate / 1e6, paced_download, size_mb / paced_download, tail, unpack, tail / unpack);
  if (rounds.front().windows)
    print_windows_summary(rounds);
  long peak_growth = 0;
  for (const Round& round : rounds)
    peak_growth = std::max({peak_growth, round.full.peak_growth_kib, round.paced.peak_growth_kib});
  fmt::print("peak RSS growth {:.1f} MiB\n", static_cast<double>(peak_growth) / 1024);
}

struct Options {
  int runs = 5;
  double rate = 40e6;
  std::optional<fs::path> windows_program;
};

int run(const Options& options) {
  const fs::path work = fs::temp_directory_path() / fmt::format("korvale-bench-{}", getpid());
  fs::create_directories(work);
  fmt::print("preparing the package in {}\n", work.string());
  make_package(work);
  make_prefix(work / "prefix");
  Setup setup;
  setup.work = work;
  setup.package = work / "serve/pkg.zxp";
  fs::copy_file(setup.package, work / "serve/paced.zxp");
  const double size_mb = static_cast<double>(fs::file_size(setup.package)) / 1e6;
  setup.digest = file_sha256(setup.package);
  setup.signed_digest = file_sha256(work / "serve/signed.zxp");
  setup.signed_last_digest = file_sha256(work / "serve/signed-last.zxp");
  fmt::print("package: {:.1f} MB, {} files\n", size_mb, kTextFiles + kNoiseFiles + 1);
  write_bytes(work / "rules.json",
              fmt::format("{{\"/paced.zxp\": {{\"rate\": {:.0f}}}}}", options.rate));
  // Outside `work`, which is deleted at the end, so that its own removal ends its wineserver.
  std::optional<WindowsSide> windows;
  if (options.windows_program) {
    windows.emplace(fs::path(work.string() + "-wine"), *options.windows_program);
    setup.windows = &*windows;
  }
  Server server(work / "serve", work / "rules.json");
  setup.full_url = server.url("/pkg.zxp");
  setup.paced_url = server.url("/paced.zxp");
  setup.signed_url = server.url("/signed.zxp");
  setup.signed_last_url = server.url("/signed-last.zxp");
  InstallState state;
  std::vector<Round> rounds;
  print_header(setup.windows != nullptr);
  for (int i = 0; i < options.runs; ++i) {
    rounds.push_back(run_round(setup, state));
    print_round(i + 1, rounds.back());
  }
  print_summary(rounds, size_mb, options.rate);
  fs::remove_all(work);
  return 0;
}

}  // namespace
}  // namespace korvale

int main(int argc, char** argv) {
  try {
    korvale::Options options;
    for (int i = 1; i < argc; ++i) {
      const std::string argument = argv[i];
      if (argument == "--rate" && i + 1 < argc)
        options.rate = std::atof(argv[++i]);
      else if (argument == "--windows" && i + 1 < argc)
        options.windows_program = argv[++i];
      else
        options.runs = std::atoi(argv[i]);
    }
    if (options.runs < 1 || options.rate <= 0)
      throw std::invalid_argument(
          "usage: install_bench [runs] [--rate BYTES_PER_SECOND] [--windows "
          "INSTALL_BENCH_WINDOWS_EXE]");
    return korvale::run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
