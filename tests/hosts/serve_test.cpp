/*
 * Starts the serve process in a prepared environment and checks its host commands from the
 * outside. A Wine prefix holds one After Effects, as a registry entry and a stub program, and a
 * fake wine on PATH records what gets started. Both must exist before the serve process, whose
 * environment is built from their paths. The test compares the JSON answers, then follows the
 * recorded pid to the launched process itself.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "fake_wine.h"
#include "support/serve_process.h"
#include "support/wine_prefix.h"

namespace korvale {
namespace {

using test::FakeWine;
using test::ServeConfig;
using test::ServeProcess;
using test::WinePrefix;

// The "SigBlk" mask of process `pid`: the signals it blocks.
std::string blocked_signals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // For "SigBlk:\t0000000000000000" the search starts at index 7, just past the colon, and skips
    // the tab, leaving the 16 hex digits.
    if (line.starts_with("SigBlk:"))
      return line.substr(line.find_first_not_of(" \t", 7));
  }
  // Also the answer when the status file cannot be opened, as for a process that is gone; it fails
  // the comparison with a mask.
  return "";
}

TEST(HostCommands, DetectAndLaunchThroughTheLoopbackBridge) {
  WinePrefix prefix;
  prefix.write_system_reg(
      "[Software\\\\Adobe\\\\After Effects\\\\24.0] 1\n"
      "\"InstallPath\"=\"C:\\\\Program Files\\\\Adobe\\\\Adobe After Effects 2024\\\\\"\n");
  test::write_file(
      prefix.drive_c() / "Program Files/Adobe/Adobe After Effects 2024/Support Files/AfterFX.exe",
      "MZ");
  FakeWine wine;
  ServeProcess serve(
      ServeConfig{{}, {{"WINEPREFIX", prefix.path().string()}, {"PATH", wine.path_value()}}});

  EXPECT_EQ(serve.invoke("detect_adobe_hosts"),
            (Json{{"ok", true},
                  {"value",
                   {{{"id", "premiere"},
                     {"displayName", "Adobe Premiere Pro"},
                     {"installed", false},
                     {"version", nullptr},
                     {"installPath", nullptr}},
                    {{"id", "afterEffects"},
                     {"displayName", "Adobe After Effects"},
                     {"installed", true},
                     {"version", "24.0"},
                     {"installPath", "C:\\Program Files\\Adobe\\Adobe After Effects 2024"}},
                    {{"id", "photoshop"},
                     {"displayName", "Adobe Photoshop"},
                     {"installed", false},
                     {"version", nullptr},
                     {"installPath", nullptr}}}}}));

  EXPECT_EQ(serve.invoke("launch_host_app", {{"host", "afterEffects"}}),
            (Json{{"ok", true}, {"value", nullptr}}));
  // The host may also come as an object with one key and a null value; the answer shows that it
  // was read as Photoshop.
  EXPECT_EQ(serve.invoke("launch_host_app", {{"host", {{"photoshop", nullptr}}}}),
            (Json{{"ok", false},
                  {"error", "Adobe Photoshop is not installed on this machine"},
                  {"code", "hostNotInstalled"},
                  {"params", {{"host", "Adobe Photoshop"}}}}));
  // Variant names are case-sensitive, so a capital A is refused.
  EXPECT_EQ(serve.invoke("launch_host_app", {{"host", "AfterEffects"}}),
            (Json{{"ok", false},
                  {"error",
                   "invalid args `host` for command `launch_host_app`: unknown variant "
                   "`AfterEffects`, expected one of `premiere`, `afterEffects`, `photoshop`"}}));

  // One of the three launches was valid, so one start is expected; the ASSERT protects starts[0].
  const auto starts = wine.wait_for_starts(1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].argument,
            "C:\\Program Files\\Adobe\\Adobe After Effects 2024\\Support Files\\AfterFX.exe");
  // The bridge blocks its stop signals for itself; the host must not inherit that.
  EXPECT_EQ(blocked_signals(starts[0].pid), "0000000000000000");
  // The host outlives the launcher.
  serve.stop();
  EXPECT_TRUE(test::process_running(starts[0].pid));
}

}  // namespace
}  // namespace korvale
