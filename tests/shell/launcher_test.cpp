// The desktop program in a real window under the test's X display.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include <fmt/format.h>

#include "build_config.h"
#include "common/json.h"
#include "support/launcher_process.h"
#include "support/temp_dir.h"

namespace korvale::test {
namespace {

using std::chrono::seconds;

const std::string kStartLine =
    fmt::format("Korvale Plugin Launcher v{} starting", build::version());

std::vector<std::string> own_lines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.find("korvale_plugin_launcher_lib") != std::string::npos)
      lines.push_back(line);
  }
  return lines;
}

struct StartCase {
  const char* what;
  std::map<std::string, std::optional<std::string>> env;
  bool start_line;
  bool colour;
};

// The start line is written by the setup hook, which runs as the window maps: once the window
// is visible and the output has had a moment to arrive, everything written at start is there.
TEST(Launcher, WritesItsOneStartLineUnderTheLogSettings) {
  const StartCase cases[] = {
      {"no override", {{"SPDLOG_LEVEL", std::nullopt}, {"NO_COLOR", "1"}}, true, false},
      {"colour", {{"SPDLOG_LEVEL", std::nullopt}, {"NO_COLOR", ""}}, true, true},
      {"warn", {{"SPDLOG_LEVEL", "warn"}, {"NO_COLOR", "1"}}, false, false},
      {"unparsable", {{"SPDLOG_LEVEL", "warn,korvale=loudest"}, {"NO_COLOR", "1"}}, true, false},
  };
  for (const StartCase& c : cases) {
    LauncherProcess launcher(required_env("KORVALE_LAUNCHER"), {}, c.env);
    ASSERT_TRUE(launcher.wait_for_window(seconds(60))) << c.what << "\n"
                                                       << launcher.output() << launcher.errors();
    if (c.start_line) {
      EXPECT_TRUE(launcher.wait_for_output(kStartLine, seconds(10))) << c.what;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string output = launcher.output();
    const auto lines = own_lines(output);
    if (!c.start_line) {
      EXPECT_TRUE(lines.empty()) << c.what << "\n" << output;
    } else {
      ASSERT_EQ(lines.size(), 1u) << c.what << "\n" << output;
      if (!c.colour) {
        EXPECT_TRUE(std::regex_match(
            lines[0],
            std::regex(std::string(R"(\S+ INFO korvale_plugin_launcher_lib: )") + kStartLine)))
            << lines[0];
      }
      EXPECT_NE(lines[0].find(kStartLine), std::string::npos) << lines[0];
    }
    const bool escape_codes = output.find("\x1b[") != std::string::npos;
    EXPECT_EQ(escape_codes, c.colour) << c.what << "\n" << output;
  }
}

TEST(Launcher, ThePageInTheWindowTalksToTheCoreAndTheFacilities) {
  LauncherProcess probe(required_env("KORVALE_LAUNCHER_PROBE"), {}, {{"NO_COLOR", "1"}});
  ASSERT_TRUE(probe.wait_for_output("PROBE-REPORT ", seconds(90)))
      << probe.output() << probe.errors();
  const auto exit_status = probe.wait_for_exit(seconds(30));
  const std::string output = probe.output();
  const size_t at = output.find("PROBE-REPORT ");
  const Json report = Json::parse(output.substr(at + 13, output.find('\n', at) - at - 13));
  ASSERT_FALSE(report.contains("failed")) << report.dump(2);

  // The names, argument errors and grants every transport shares are the contract suite's
  // (bridge_contract_test); here, what only the window shows. A core command answers (no Wine
  // prefix here, so with its own error text).
  EXPECT_EQ(report["core"], (Json{{"ok", false}, {"error", "no CEP dir"}}));

  const Json& permissions = report["permissions"];
  const std::string acl = " not allowed by ACL";
  EXPECT_EQ(permissions["close"]["error"], "Command window.close" + acl);
  EXPECT_EQ(permissions["execute"]["error"], "Command shell.execute" + acl);
  EXPECT_EQ(permissions["openFile"]["error"], "Not allowed to open file:///etc/passwd");
  EXPECT_EQ(permissions["innerSize"],
            (Json{{"ok", true}, {"value", {{"width", 1200}, {"height", 800}}}}));
  EXPECT_EQ(permissions["title"], (Json{{"ok", true}, {"value", "Korvale for Editor"}}));

  // The event sent through the core's channel reaches the listener once; the event whose
  // listener stopped listening does not arrive.
  EXPECT_EQ(report["emit"], (Json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(report["received"], Json::array({{{"n", 1}, {"text", "\u00fc"}}}));

  const std::string script = read_file(std::filesystem::path(required_env("KORVALE_FIXTURES")) /
                                       "bridge_page/assets/probe.js");
  EXPECT_EQ(report["script"], (Json{{"status", 200}, {"length", script.size()}}));
  EXPECT_EQ(report["missing"], 404);

  // The page ended the program through the process facility, with its own exit code.
  ASSERT_TRUE(exit_status.has_value());
  EXPECT_TRUE(WIFEXITED(*exit_status));
  EXPECT_EQ(WEXITSTATUS(*exit_status), 7);
}

// The colour of the pixel at (x, y) of a PNG as "#RRGGBB".
std::string pixel(const std::filesystem::path& png, int x, int y) {
  auto text = run_command("convert '" + png.string() + "' -crop 1x1+" + std::to_string(x) + "+" +
                          std::to_string(y) + " -depth 8 txt:-");
  const size_t hash = text ? text->rfind('#') : std::string::npos;
  return hash == std::string::npos ? "(no pixel)" : text->substr(hash, 7);
}

TEST(Launcher, TheWindowIsDarkBeforeThePagePaints) {
  // The slow page holds back its first paint (and would paint white once it does).
  LauncherProcess probe(required_env("KORVALE_LAUNCHER_PROBE"), {"--slow"}, {{"NO_COLOR", "1"}});
  const auto window = probe.wait_for_window(seconds(60));
  ASSERT_TRUE(window) << probe.output() << probe.errors();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto geometry = run_command("xdotool getwindowgeometry " + *window);
  ASSERT_TRUE(geometry);
  EXPECT_NE(geometry->find("Geometry: 1200x800"), std::string::npos) << *geometry;
  const auto title = run_command("xdotool getwindowname " + *window);
  EXPECT_EQ(title.value_or(""), "Korvale for Editor\n");
  // The minimum size is announced to the window manager, which keeps the user from going below.
  const auto hints = run_command("xprop -id " + *window + " WM_NORMAL_HINTS");
  EXPECT_NE(hints.value_or("").find("minimum size: 1000 by 680"), std::string::npos)
      << hints.value_or("(no xprop)");
  // Both parts of the class are the desktop entry's StartupWMClass, so that docks group the
  // window with the launcher's entry.
  std::ifstream entry(required_env("KORVALE_SOURCE_DIR") + "/packaging/korvale-launcher.desktop");
  const std::string desktop{std::istreambuf_iterator<char>(entry), {}};
  const std::string startup_class = "StartupWMClass=korvale-launcher\n";
  ASSERT_NE(desktop.find(startup_class), std::string::npos) << desktop;
  EXPECT_EQ(run_command("xprop -id " + *window + " WM_CLASS").value_or("(no xprop)"),
            "WM_CLASS(STRING) = \"korvale-launcher\", \"korvale-launcher\"\n");

  const auto shot = probe.folder() / "shot.png";
  ASSERT_TRUE(run_command("import -window " + *window + " '" + shot.string() + "'"));
  for (auto [x, y] : {std::pair{600, 400}, std::pair{5, 5}, std::pair{1190, 790}})
    EXPECT_EQ(pixel(shot, x, y), "#1E1E1E") << x << "," << y;
}

}  // namespace
}  // namespace korvale::test
