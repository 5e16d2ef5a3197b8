/*
 * Starts real child processes on Windows and checks what they report back. A test that runs a
 * child builds a ChildWatch on a report folder first, then starts the program, and reads the
 * report only after wait_started has succeeded. start_process answers nullopt on success or a
 * system error code. win32::start_program answers either a StartedProcess or an error code, and
 * can place the child in a job.
 */
#include <windows.h>

#include <variant>

#include <gtest/gtest.h>

#include "common/text.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/win32/win32_handle.h"
#include "platform/win32/win32_process.h"
#include "platform/win32/win32_text.h"
#include "support/temp_dir.h"
#include "win32/child_watch.h"

namespace korvale::platform {
namespace {

using test::ChildWatch;
using test::TempDir;

using win32::UniqueHandle;

TEST(StartProcess, ReturnsWhileTheChildRunsWithoutArgumentsInTheLaunchersFolder) {
  TempDir temp;
  // Spaces in the folder and the name: the path must reach the child as one program name.
  const auto program = temp / "Program Files" / "Host App.exe";
  std::filesystem::create_directories(program.parent_path());
  std::filesystem::copy_file(ChildWatch::program(), program);

  ChildWatch child(temp / "report");
  ASSERT_EQ(start_process(path_text(program)), std::nullopt);
  // Fatal on failure, because the checks below read a report that must have arrived.
  ASSERT_TRUE(child.wait_started()) << child.diagnosis();
  EXPECT_TRUE(child.running()) << "the start must not wait for the child";
  EXPECT_FALSE(std::filesystem::exists(temp / "report" / "finished"));
  // Only the program name may arrive. Split at its spaces, the path would become "...\Program",
  // "Files\Host" and "App.exe", and the count would be larger than 1.
  EXPECT_EQ(child.report().argc, 1);
  // The child takes over the launcher's current folder, not the folder its program lies in.
  EXPECT_EQ(child.report().working_folder, path_text(std::filesystem::current_path()));
  EXPECT_TRUE(child.release());
}

TEST(StartProcess, StartsANewProcessEachTime) {
  TempDir temp;
  ChildWatch first(temp / "first");
  ASSERT_EQ(start_process(path_text(ChildWatch::program())), std::nullopt);
  // Made only after the first start, so the first child was launched while just the first report
  // folder was being watched.
  ChildWatch second(temp / "second");
  ASSERT_EQ(start_process(path_text(ChildWatch::program())), std::nullopt);
  ASSERT_TRUE(first.wait_started()) << first.diagnosis();
  ASSERT_TRUE(second.wait_started()) << second.diagnosis();
  EXPECT_NE(first.report().pid, second.report().pid);
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(second.running());
}

TEST(StartProcess, PassesOnTheStandardStreamsButNoOtherHandle) {
  TempDir temp;
  const auto output = temp / "output.txt";
  const auto locked = temp / "locked.txt";
  // Both files get inheritable handles. Plain handle inheritance would therefore pass on the
  // unrelated one too, which is what this test must be able to notice.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // Sharing for reading lets the test read the output at the end while this handle is still open.
  const UniqueHandle output_file(CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                             &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                             nullptr));
  ASSERT_TRUE(output_file);
  // Share mode 0 makes another open of this file fail for as long as one handle to it exists in
  // any process.
  UniqueHandle unrelated(CreateFileW(locked.c_str(), GENERIC_WRITE, 0, &inheritable, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(unrelated);

  ChildWatch child(temp / "report");
  const HANDLE saved_output = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, output_file.get());
  const auto started = start_process(path_text(ChildWatch::program()));
  // The standard output setting belongs to the whole test process, so it is restored before an
  // assertion can leave the test.
  SetStdHandle(STD_OUTPUT_HANDLE, saved_output);
  ASSERT_EQ(started, std::nullopt);
  ASSERT_TRUE(child.wait_started()) << child.diagnosis();

  // With the launcher's own handle closed, only a copy leaked into the child could still hold
  // the file exclusively.
  unrelated.reset();
  const UniqueHandle reopened(CreateFileW(locked.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_TRUE(reopened) << "the child holds the launcher's file: error " << GetLastError();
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
  // A missing file gives 2, a missing folder 3, and a file that exists but holds plain text 193,
  // so the three failures stay distinguishable.
  const Case cases[] = {
      {temp / "missing.exe", ERROR_FILE_NOT_FOUND},
      {temp / "missing" / "host.exe", ERROR_PATH_NOT_FOUND},
      {temp / "notes.exe", ERROR_BAD_EXE_FORMAT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(start_process(path_text(c.program)), c.code) << path_text(c.program);
  }
}

TEST(StartProgram, AProgramStartedInTheLaunchersJobEndsWhenTheJobCloses) {
  TempDir temp;
  ChildWatch child(temp / "report");
  UniqueHandle job = win32::job_ending_with_launcher();
  ASSERT_TRUE(job);
  const std::filesystem::path program = ChildWatch::program();
  auto started = win32::start_program(program, win32::command_line({program.wstring()}),
                                      {.no_window = true, .job = job.get()});
  const auto* process = std::get_if<win32::StartedProcess>(&started);
  // The message is evaluated only when the assertion fails. On success the variant holds no int,
  // and std::get would throw.
  ASSERT_NE(process, nullptr) << system_error_text(std::get<int>(started));
  EXPECT_TRUE(process->in_job);
  // Suspended until it joined the job, then resumed: it runs and reports.
  ASSERT_TRUE(child.wait_started()) << child.diagnosis();
  EXPECT_EQ(child.report().pid, process->id);
  EXPECT_TRUE(child.running());

  job.reset();  // what the launcher's end, however it ends, does to the job
  // The process handle is separate from the job handle and can still be waited on. The limit of 30
  // s turns a surviving child into a failure instead of a hang.
  EXPECT_EQ(WaitForSingleObject(process->process.get(), 30000), WAIT_OBJECT_0);
  // The wait succeeds for a normal exit as well, so the absent "finished" file is what shows that
  // the child was cut short.
  EXPECT_FALSE(std::filesystem::exists(temp / "report" / "finished"))
      << "the program ran to its end instead of being ended with the job";
}

}  // namespace
}  // namespace korvale::platform
