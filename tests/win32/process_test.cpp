#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "common/text.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace korvale::platform {
namespace {

using test::ScopedEnv;
using test::TempDir;

// The stand-in host built next to this suite.
std::filesystem::path child_program() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path() / "korvale_test_child.exe";
}

struct ChildReport {
  int argc = 0;
  std::string working_folder;
  DWORD pid = 0;
};

ChildReport read_report(const std::filesystem::path& folder) {
  std::ifstream in(folder / "started");
  ChildReport report;
  in >> report.argc;
  in.ignore();
  std::getline(in, report.working_folder);
  in >> report.pid;
  return report;
}

class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE)
      CloseHandle(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// One started stand-in: its report folder, released (and awaited) when the value goes away.
class RunningChild {
 public:
  RunningChild(const std::filesystem::path& program, const std::filesystem::path& folder)
      : folder_(folder) {
    std::filesystem::create_directories(folder);
    ScopedEnv env;
    env.set("KORVALE_CHILD_DIR", path_text(folder));
    start_error_ = start_process(path_text(program));
    if (!start_error_ && wait_for_report()) {
      process_ = std::make_unique<OwnedHandle>(OpenProcess(SYNCHRONIZE, FALSE, report_.pid));
    }
  }
  ~RunningChild() { release(); }

  std::optional<int> start_error() const { return start_error_; }
  std::string diagnosis() const {
    return "start error " + std::to_string(start_error_.value_or(0)) + ", report " +
           test::read_file(folder_ / "started");
  }
  bool started() const { return process_ && process_->get() != nullptr; }
  const ChildReport& report() const { return report_; }
  bool running() const {
    return started() && WaitForSingleObject(process_->get(), 0) == WAIT_TIMEOUT;
  }

  // Lets the child finish; true when it has ended and said so.
  bool release() {
    if (!started() || released_)
      return released_;
    released_ = true;
    test::write_file(folder_ / "release", "");
    return WaitForSingleObject(process_->get(), 30000) == WAIT_OBJECT_0 &&
           std::filesystem::exists(folder_ / "finished");
  }

 private:
  // The report appears by a rename, but Wine may still hold the renamed file for a moment, so
  // it is read until it is whole.
  bool wait_for_report() {
    for (int waited = 0; waited < 1500; ++waited) {
      report_ = read_report(folder_);
      if (report_.pid != 0)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::filesystem::path folder_;
  std::optional<int> start_error_;
  ChildReport report_;
  std::unique_ptr<OwnedHandle> process_;
  bool released_ = false;
};

TEST(StartProcess, ReturnsWhileTheChildRunsWithoutArgumentsInTheLaunchersFolder) {
  TempDir temp;
  // Spaces in the folder and the name: the path must reach the child as one program name.
  const auto program = temp / "Program Files" / "Host App.exe";
  std::filesystem::create_directories(program.parent_path());
  std::filesystem::copy_file(child_program(), program);

  RunningChild child(program, temp / "report");
  ASSERT_EQ(child.start_error(), std::nullopt);
  ASSERT_TRUE(child.started());
  EXPECT_TRUE(child.running()) << "the start must not wait for the child";
  EXPECT_FALSE(std::filesystem::exists(temp / "report" / "finished"));
  EXPECT_EQ(child.report().argc, 1);
  EXPECT_EQ(child.report().working_folder, path_text(std::filesystem::current_path()));
  EXPECT_TRUE(child.release());
}

TEST(StartProcess, StartsANewProcessEachTime) {
  TempDir temp;
  RunningChild first(child_program(), temp / "first");
  RunningChild second(child_program(), temp / "second");
  ASSERT_TRUE(first.started()) << first.diagnosis();
  ASSERT_TRUE(second.started()) << second.diagnosis();
  EXPECT_NE(first.report().pid, second.report().pid);
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(second.running());
}

TEST(StartProcess, PassesOnTheStandardStreamsButNoOtherHandle) {
  TempDir temp;
  const auto output = temp / "output.txt";
  const auto locked = temp / "locked.txt";
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle output_file(CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_NE(output_file.get(), INVALID_HANDLE_VALUE);
  auto unrelated =
      std::make_unique<OwnedHandle>(CreateFileW(locked.c_str(), GENERIC_WRITE, 0, &inheritable,
                                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_NE(unrelated->get(), INVALID_HANDLE_VALUE);

  const HANDLE saved_output = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, output_file.get());
  RunningChild child(child_program(), temp / "report");
  SetStdHandle(STD_OUTPUT_HANDLE, saved_output);
  ASSERT_TRUE(child.started());

  // With the launcher's own handle closed, only a copy leaked into the child could still hold
  // the file exclusively.
  unrelated.reset();
  OwnedHandle reopened(CreateFileW(locked.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_NE(reopened.get(), INVALID_HANDLE_VALUE)
      << "the child holds the launcher's file: error " << GetLastError();
  EXPECT_TRUE(child.release());
  EXPECT_EQ(test::read_file(output), "child output\n");
}

TEST(StartProcess, FailuresGiveTheSystemsErrorCode) {
  TempDir temp;
  test::write_file(temp / "notes.exe", "not a program");
  struct Case {
    std::filesystem::path program;
    int code;
  };
  const Case cases[] = {
      {temp / "missing.exe", ERROR_FILE_NOT_FOUND},
      {temp / "missing" / "host.exe", ERROR_PATH_NOT_FOUND},
      {temp / "notes.exe", ERROR_BAD_EXE_FORMAT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(start_process(path_text(c.program)), c.code) << path_text(c.program);
  }
}

}  // namespace
}  // namespace korvale::platform
