#include "win32/child_watch.h"

#include <chrono>
#include <fstream>
#include <thread>

#include "common/text.h"
#include "support/temp_dir.h"

namespace korvale::test {
namespace {

ChildReport read_report(const std::filesystem::path& folder) {
  std::ifstream in(folder / "started");
  ChildReport report;
  in >> report.argc;
  in.ignore();
  std::getline(in, report.working_folder);
  in >> report.pid;
  return report;
}

}  // namespace

std::filesystem::path ChildWatch::program() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path() / "korvale_test_child.exe";
}

ChildWatch::ChildWatch(std::filesystem::path folder) : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
  env_.set("KORVALE_CHILD_DIR", path_text(folder_));
}

ChildWatch::~ChildWatch() {
  release();
}

bool ChildWatch::wait_started() {
  // The report appears by a rename, but Wine may hold the renamed file for a moment longer, so
  // it is read until it is whole.
  for (int waited = 0; waited < 1500; ++waited) {
    report_ = read_report(folder_);
    if (report_.pid != 0) {
      process_ = platform::win32::UniqueHandle(OpenProcess(SYNCHRONIZE, FALSE, report_.pid));
      return static_cast<bool>(process_);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool ChildWatch::running() const {
  return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

bool ChildWatch::release() {
  if (released_)
    return false;
  released_ = true;
  // Written even when no stand-in was seen, so that one started late does not linger.
  write_file(folder_ / "release", "");
  return process_ && WaitForSingleObject(process_.get(), 30000) == WAIT_OBJECT_0 &&
         std::filesystem::exists(folder_ / "finished");
}

std::string ChildWatch::diagnosis() const {
  return "report folder " + path_text(folder_) + ": \"" + read_file(folder_ / "started") + "\"";
}

}  // namespace korvale::test
