/*
 * Launches hosts for real, with a temporary Wine prefix as the registry and drive and a fake
 * `wine` on PATH as the program that gets started. A test registers a host, creates its executable
 * under drive C, calls launch_host_app and then reads from the fake's record what was started and
 * with which argument. Failures are checked by their exact text. Launches return before the fake
 * has necessarily written its line, so the tests wait for the record rather than read it at once.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "fake_wine.h"
#include "hosts/host_launch.h"
#include "support/wine_prefix.h"

namespace korvale {
namespace {

using test::FakeWine;
using test::WinePrefix;

// The parent process id of `pid`, from /proc.
pid_t parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // In "12 (sleep) S 1 ..." the state follows the last ")" by two places and the parent id by
  // four; atoi stops at the space after it. The process must still exist, or there is no ")" to
  // count from.
  return static_cast<pid_t>(std::atoi(text.substr(text.rfind(')') + 4).c_str()));
}

class HostLaunch : public testing::Test {
 protected:
  void SetUp() override {
    // Both must be in place before a launch: the prefix supplies the hive to read, and PATH
    // decides which `wine` is run.
    prefix_.activate();
    wine_.put_first_on_path();
  }

  // Registers `host_key` (under SOFTWARE\Adobe) with one path value.
  void register_host(std::string_view host_key, std::string_view value_name,
                     std::string_view windows_path) {
    // The hive format needs each backslash doubled, so C:\AE is written as C:\\AE.
    std::string escaped;
    for (const char c : windows_path)
      escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    prefix_.write_system_reg("[Software\\\\Adobe\\\\" + std::string(host_key) + "\\\\24.0] 1\n\"" +
                             std::string(value_name) + "\"=\"" + escaped + "\"\n");
  }

  void create_in_drive_c(std::string_view relative) {
    // The fake `wine` never opens this file; it only has to exist where the launch looks for the
    // executable.
    test::write_file(prefix_.drive_c() / relative, "MZ");
  }

  WinePrefix prefix_;
  // Declared last and so destroyed first: the sleeping processes are ended before the prefix goes
  // away.
  FakeWine wine_;
};

TEST_F(HostLaunch, FailsWithTheHostsTextAndStartsNothing) {
  struct Case {
    const char* what;
    std::string hive;
    HostApp host;
    std::string error;
  };
  // A version key without values counts as installed with an empty path, and joining that with the
  // relative executable name leaves the name alone. In the case before it, the trailing backslash
  // of the registered folder does not appear twice in the message.
  const Case cases[] = {
      {"no hive", "", HostApp::kPremiere, "Adobe Premiere Pro is not installed on this machine"},
      {"another host only", "[Software\\\\Adobe\\\\Photoshop\\\\25.0] 1\n", HostApp::kAfterEffects,
       "Adobe After Effects is not installed on this machine"},
      {"the registered folder is gone",
       "[Software\\\\Adobe\\\\Premiere Pro\\\\24.0] 1\n\"InstallPath\"=\"C:\\\\Program "
       "Files\\\\Adobe\\\\Adobe Premiere Pro 2024\\\\\"\n",
       HostApp::kPremiere,
       "Adobe Premiere Pro executable not found at C:\\Program Files\\Adobe\\Adobe Premiere Pro "
       "2024\\Adobe Premiere Pro.exe"},
      {"no path value: the bare executable name",
       "[Software\\\\Adobe\\\\After Effects\\\\24.0] 1\n", HostApp::kAfterEffects,
       "Adobe After Effects executable not found at Support Files\\AfterFX.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prefix_.write_system_reg(c.hive);
    const Result<void> launched = launch_host_app(c.host);
    ASSERT_FALSE(launched.ok());
    EXPECT_EQ(launched.error().text(), c.error);
  }
  // Checked once after all cases, as no failure may have got as far as running `wine`.
  EXPECT_TRUE(wine_.starts().empty());
}

TEST_F(HostLaunch, StartsTheExecutableUnderTheInstallFolderThroughWine) {
  struct Case {
    const char* what;
    const char* host_key;
    const char* value_name;
    const char* registered;
    HostApp host;
    const char* executable;
  };
  const Case cases[] = {
      {"Premiere Pro", "Premiere Pro", "InstallPath", "C:\\Program Files\\Adobe\\PR 2024\\",
       HostApp::kPremiere, "C:\\Program Files\\Adobe\\PR 2024\\Adobe Premiere Pro.exe"},
      {"After Effects from Support Files", "After Effects", "InstallPath",
       "C:\\Program Files\\Adobe\\AE 2024", HostApp::kAfterEffects,
       "C:\\Program Files\\Adobe\\AE 2024\\Support Files\\AfterFX.exe"},
      {"a plug-in folder leads to the host", "Photoshop", "PluginInstallPath",
       "C:\\Program Files\\Adobe\\PS 2024\\Plug-ins\\Common", HostApp::kPhotoshop,
       "C:\\Program Files\\Adobe\\PS 2024\\Photoshop.exe"},
      {"a separator left after the sub-folder is not doubled", "Photoshop", "ApplicationPath",
       "C:\\PS\\\\Plug-ins", HostApp::kPhotoshop, "C:\\PS\\Photoshop.exe"},
  };
  // The record file is not cleared between cases, so the number of expected starts grows with each
  // one and the newest is the last.
  size_t started = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    register_host(c.host_key, c.value_name, c.registered);
    std::string file = std::string(c.executable).substr(3);
    std::replace(file.begin(), file.end(), '\\', '/');
    create_in_drive_c(file);

    const Result<void> launched = launch_host_app(c.host);
    ASSERT_TRUE(launched.ok()) << launched.error().text();
    const auto starts = wine_.wait_for_starts(++started);
    ASSERT_EQ(starts.size(), started);
    const test::FakeHostStart& start = starts.back();
    // Exactly one argument shows that a path with spaces was passed whole and not split into
    // words.
    EXPECT_EQ(start.argument_count, 1);
    EXPECT_EQ(start.argument, c.executable);
    // The launch has answered while the host still runs, in a session of its own and not as a
    // child of the launcher.
    EXPECT_TRUE(test::process_running(start.pid));
    EXPECT_NE(getsid(start.pid), getsid(0));
    EXPECT_NE(parent_of(start.pid), getpid());
  }
}

TEST_F(HostLaunch, TheSameHostTwiceStartsTwoProcesses) {
  register_host("After Effects", "InstallPath", "C:\\AE");
  create_in_drive_c("AE/Support Files/AfterFX.exe");
  ASSERT_TRUE(launch_host_app(HostApp::kAfterEffects).ok());
  ASSERT_TRUE(launch_host_app(HostApp::kAfterEffects).ok());
  // Two lines are awaited because both scripts write on their own time; their order does not
  // matter for the checks below.
  const auto starts = wine_.wait_for_starts(2);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_NE(starts[0].pid, starts[1].pid);
  EXPECT_TRUE(test::process_running(starts[0].pid));
  EXPECT_TRUE(test::process_running(starts[1].pid));
}

TEST_F(HostLaunch, ReportsWhyWineCouldNotBeStarted) {
  register_host("Photoshop", "InstallPath", "C:\\PS");
  // The executable must exist, otherwise the launch would fail with "executable not found" before
  // it tried `wine`.
  create_in_drive_c("PS/Photoshop.exe");

  wine_.replace_with("");  // executable but no program: the exec itself fails
  Result<void> launched = launch_host_app(HostApp::kPhotoshop);
  ASSERT_FALSE(launched.ok());
  EXPECT_EQ(launched.error().text(),
            "failed to launch Adobe Photoshop: Exec format error (os error 8)");

  // Hides the PATH set by the fixture, so no `wine` is found at all and the system error changes
  // from 8 to 2. As a local it is destroyed before the fixture's own members.
  test::ScopedEnv env;
  env.set("PATH", "/nonexistent-folder");
  launched = launch_host_app(HostApp::kPhotoshop);
  ASSERT_FALSE(launched.ok());
  EXPECT_EQ(launched.error().text(),
            "failed to launch Adobe Photoshop: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace korvale
