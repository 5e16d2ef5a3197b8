/*
 * Installs a shell script as `wine` in a temporary folder and learns about launches from the lines
 * the script appends to a record file. Tests put the folder on PATH, launch, wait for the expected
 * number of lines, then inspect the recorded processes.
 */
#include "fake_wine.h"

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace korvale::test {

FakeWine::FakeWine() {
  // exec turns the shell into sleep under the same pid, so the recorded $$ is the process later
  // checked and killed. The redirections keep it from holding the launcher's streams open.
  replace_with("#!/bin/sh\nprintf '%s\\t%s\\t%s\\n' \"$$\" \"$#\" \"$1\" >> '" +
               (dir_ / "starts.txt").string() + "'\nexec sleep 60 </dev/null >/dev/null 2>&1\n");
}

FakeWine::~FakeWine() {
  // Runs before the members are destroyed, so the record file can still be read.
  for (const FakeHostStart& start : starts())
    ::kill(start.pid, SIGKILL);
}

std::string FakeWine::path_value() const {
  const char* path = std::getenv("PATH");
  return bin_dir().string() + ":" + (path ? path : "/usr/bin:/bin");
}

void FakeWine::put_first_on_path() {
  env_.set("PATH", path_value());
}

void FakeWine::replace_with(std::string_view content) {
  write_file(bin_dir() / "wine", content);
  std::filesystem::permissions(bin_dir() / "wine", std::filesystem::perms::owner_all);
}

std::vector<FakeHostStart> FakeWine::starts() const {
  std::vector<FakeHostStart> starts;
  std::istringstream lines(read_file(dir_ / "starts.txt"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    FakeHostStart start;
    std::string pid;
    std::string count;
    std::getline(fields, pid, '\t');
    std::getline(fields, count, '\t');
    // Takes the rest of the line, so a tab inside the argument survives.
    std::getline(fields, start.argument);
    start.pid = static_cast<pid_t>(std::atoi(pid.c_str()));
    start.argument_count = std::atoi(count.c_str());
    starts.push_back(start);
  }
  return starts;
}

std::vector<FakeHostStart> FakeWine::wait_for_starts(size_t count) const {
  // 200 tries of 25 ms give about 5 seconds; after that the result may hold fewer than `count`
  // starts.
  for (int attempt = 0; attempt < 200; ++attempt) {
    auto recorded = starts();
    if (recorded.size() >= count)
      return recorded;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return starts();
}

bool process_running(pid_t pid) {
  // A zombie still answers kill(pid, 0); its state in /proc tells it apart.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The program name may itself contain ")", so the last one is searched: in "12 (sleep) S 1" the
  // state stands two places after it. A missing process gives empty text and so false.
  const size_t name_end = text.rfind(')');
  return name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] != 'Z';
}

}  // namespace korvale::test
