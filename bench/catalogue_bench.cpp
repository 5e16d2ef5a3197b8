// Reads and writes a 10,000-entry catalogue and, in the same run, times `jq -c .` on the same
// file, so the figures are comparable on whatever machine runs it.
//
//   catalogue_bench [--entries N] [--rounds R] [--keep FILE]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "manifest/manifest.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A catalogue shaped like the real one: every key used, descriptions in six languages on some
// entries, one text on others, and some optional keys null.
std::string make_catalogue(int entries) {
  static const char* kHosts[] = {"premiere", "afterEffects", "photoshop"};
  std::ostringstream out;
  out << "{\n  \"schemaVersion\": 1,\n  \"plugins\": [\n";
  for (int i = 0; i < entries; ++i) {
    out << "    {\n"
        << "      \"id\": \"com.ketra.extension" << i << "\",\n"
        << "      \"name\": \"Extension " << i << " — cut, grade & export\",\n"
        << "      \"icon\": \"https://download.korvale.example/icons/" << i << ".png\",\n";
    if (i % 3 == 0) {
      out << "      \"description\": {\"en\": \"Edits clip " << i
          << " quickly\", \"ko\": \"클립을 빠르게 편집합니다\", \"ja\": \"クリップを素早く編集\", "
             "\"zh\": \"快速编辑剪辑\", \"de\": \"Bearbeitet Clips schnell\", \"fr\": \"Édite "
             "vite\"},\n";
    } else if (i % 3 == 1) {
      out << "      \"description\": \"Edits clip " << i << " quickly\\nwith \\\"quotes\\\"\",\n";
    } else {
      out << "      \"description\": null,\n";
    }
    out << "      \"hostApp\": \"" << kHosts[i % 3] << "\",\n"
        << "      \"minHostVersion\": " << (i % 2 ? "\"24.0\"" : "null") << ",\n"
        << "      \"latestVersion\": \"1." << i % 10 << "." << i << "\",\n"
        << "      \"zxpUrl\": \"https://download.korvale.example/zxp/com.ketra.extension" << i
        << ".zxp\",\n"
        << "      \"sha256\": \"" << std::string(64, "0123456789abcdef"[i % 16]) << "\",\n"
        << "      \"changelogUrl\": \"https://download.korvale.example/changes/" << i << "\"\n"
        << "    }" << (i + 1 < entries ? "," : "") << "\n";
  }
  out << "  ]\n}\n";
  return out.str();
}

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The median of `rounds` timings of `work`, after one warm-up run.
double median_ms(int rounds, const std::function<void()>& work) {
  work();
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(milliseconds(Clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Runs `jq -c . file` with its output discarded; false when jq cannot be run or fails.
bool run_jq(const std::string& file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = "jq", flag = "-c", filter = ".", path = file;
  char* argv[] = {program.data(), flag.data(), filter.data(), path.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "jq", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string read_whole(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace

int main(int argc, char** argv) {
  int entries = 10000;
  int rounds = 15;
  std::string keep;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--entries") {
      entries = std::atoi(argv[i + 1]);
    } else if (flag == "--rounds") {
      rounds = std::atoi(argv[i + 1]);
    } else if (flag == "--keep") {
      keep = argv[i + 1];
    }
  }

  const std::string file =
      keep.empty()
          ? (std::filesystem::temp_directory_path() / "korvale-bench-catalogue.json").string()
          : keep;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << make_catalogue(entries);
  }
  const std::string bytes = read_whole(file);

  size_t written_size = 0;
  korvale::Manifest manifest;
  const double read_ms = median_ms(rounds, [&] {
    auto result = korvale::read_manifest(bytes);
    if (!result) {
      std::fprintf(stderr, "read failed: %s\n", result.error().text().c_str());
      std::exit(1);
    }
    manifest = std::move(result).value();
  });
  const double write_ms =
      median_ms(rounds, [&] { written_size = korvale::write_manifest(manifest).dump().size(); });
  // What one fetch does after the download: file bytes in, page JSON text out.
  const double both_ms = median_ms(rounds, [&] {
    auto result = korvale::read_manifest(bytes);
    written_size = korvale::write_manifest(*result).dump().size();
  });
  // jq also reads the file from disk and starts a process; both are part of its figure.
  bool jq_ok = true;
  const double jq_ms = median_ms(rounds, [&] { jq_ok = run_jq(file) && jq_ok; });

  std::printf("catalogue: %d entries, %zu bytes in, %zu bytes out; median of %d rounds\n", entries,
              bytes.size(), written_size, rounds);
  std::printf("  read_manifest            %9.2f ms\n", read_ms);
  std::printf("  write_manifest + dump    %9.2f ms\n", write_ms);
  std::printf("  read + write             %9.2f ms\n", both_ms);
  if (!jq_ok) {
    std::printf("  jq -c .                  (jq could not be run)\n");
  } else {
    std::printf("  jq -c .                  %9.2f ms\n", jq_ms);
    std::printf("  jq / (read + write)      %9.2fx\n", jq_ms / both_ms);
  }
  if (keep.empty())
    std::filesystem::remove(file);
  return 0;
}
