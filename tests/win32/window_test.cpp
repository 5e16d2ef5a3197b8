// The Windows program's window layer under Wine: finding the browser, its command line, the
// application-mode window run by the stand-in browser (stand_in_browser.cpp), and one instance
// per session.
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "platform/win32/win32_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "win32/stand_in.h"
#include "windows/browser_locator.h"
#include "windows/win32.browser_window.h"
#include "windows/win32.single_instance.h"

namespace korvale::windows {
namespace {

namespace fs = std::filesystem;

using test::AppPathEntry;
using test::BrowserLog;
using test::stand_in_browser;

void touch(const fs::path& file) {
  test::write_file(file, "");
}

// Points the usual browser folders at an empty folder, so only what a test adds is found.
class NoUsualFolders {
 public:
  explicit NoUsualFolders(const fs::path& empty) {
    for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"})
      env_.set(name, path_text(empty));
  }

 private:
  test::ScopedEnv env_;
};

TEST(BrowserLocator, PrefersEdgeFromTheUsersAppPathsThenTheMachinesThenItsFolders) {
  test::TempDir temp;
  NoUsualFolders none(temp / "none");
  const fs::path user_edge = temp / "user" / "msedge.exe";
  const fs::path machine_edge = temp / "machine program" / "msedge.exe";
  const fs::path folder_edge = temp / "none" / "Microsoft" / "Edge" / "Application" / "msedge.exe";
  const fs::path chrome = temp / "chrome" / "chrome.exe";
  for (const fs::path& file : {user_edge, machine_edge, chrome})
    touch(file);

  EXPECT_FALSE(find_browser().has_value());
  AppPathEntry chrome_entry(HKEY_LOCAL_MACHINE, L"chrome.exe", chrome.wstring());
  auto found = find_browser();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->kind, BrowserKind::kChrome);
  EXPECT_EQ(found->path, chrome);

  // Edge in its usual folder wins over Chrome anywhere.
  touch(folder_edge);
  found = find_browser();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->kind, BrowserKind::kEdge);
  EXPECT_EQ(found->path, folder_edge);
  {
    // A quoted machine entry comes before the folders, the user's own entry before that.
    AppPathEntry machine(HKEY_LOCAL_MACHINE, L"msedge.exe", L"\"" + machine_edge.wstring() + L"\"");
    EXPECT_EQ(find_browser()->path, machine_edge);
    AppPathEntry user(HKEY_CURRENT_USER, L"msedge.exe", user_edge.wstring());
    EXPECT_EQ(find_browser()->path, user_edge);
  }
  {
    // An entry that names a missing file is passed over.
    AppPathEntry stale(HKEY_CURRENT_USER, L"msedge.exe", (temp / "gone" / "msedge.exe").wstring());
    EXPECT_EQ(find_browser()->path, folder_edge);
  }
  {
    // An expandable entry is expanded.
    test::ScopedEnv env;
    env.set("KORVALE_TEST_BROWSER_DIR", path_text(temp / "machine program"));
    AppPathEntry expandable(HKEY_CURRENT_USER, L"msedge.exe",
                            L"%KORVALE_TEST_BROWSER_DIR%\\msedge.exe", REG_EXPAND_SZ);
    EXPECT_EQ(find_browser()->path, machine_edge);
  }
}

TEST(BrowserLocator, ReadsTheProgramOutOfAnAppPathsValue) {
  EXPECT_EQ(app_path_from_value(L"C:\\Edge\\msedge.exe"), L"C:\\Edge\\msedge.exe");
  EXPECT_EQ(app_path_from_value(L"  \"C:\\Program Files\\msedge.exe\" "),
            L"C:\\Program Files\\msedge.exe");
  EXPECT_EQ(app_path_from_value(L"   "), L"");
}

std::vector<std::wstring> parsed(const std::wstring& command_line) {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(command_line.c_str(), &count);
  std::vector<std::wstring> arguments(argv, argv + count);
  LocalFree(argv);
  return arguments;
}

TEST(CommandLine, EveryArgumentReadsBackUnchanged) {
  const std::wstring cases[] = {
      L"plain",
      L"with space",
      L"",
      L"ends with backslash\\",
      L"C:\\Users\\A B\\",
      L"quote \" inside",
      L"backslashes \\\\\" before a quote",
      L"tab\there",
  };
  for (const std::wstring& argument : cases) {
    const auto arguments =
        parsed(platform::win32::command_line({L"program.exe", argument, L"next"}));
    ASSERT_EQ(arguments.size(), 3u) << path_text(argument);
    EXPECT_EQ(arguments[1], argument);
    EXPECT_EQ(arguments[2], L"next");
  }
}

TEST(BrowserCommandLine, OpensAnApplicationWindowOnItsOwnProfile) {
  const BrowserWindowSettings settings{
      "C:\\Users\\Ana Lima\\AppData\\Local\\KorvaleLauncher\\window", 1200, 800};
  const auto arguments = parsed(
      app_window_command_line("C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
                              settings, L"http://127.0.0.1:49152/?token=00ff"));
  const std::vector<std::wstring> expected = {
      L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
      L"--app=http://127.0.0.1:49152/?token=00ff",
      L"--user-data-dir=C:\\Users\\Ana Lima\\AppData\\Local\\KorvaleLauncher\\window",
      L"--window-size=1200,800",
      L"--no-first-run",
      L"--no-default-browser-check",
      L"--disable-background-mode",
  };
  EXPECT_EQ(arguments, expected);
}

// Runs wait_for_close() on this thread while `during` runs on another; true when it returned
// within 20 s.
bool wait_for_close_while(PageWindow& window, const std::function<void()>& during) {
  std::thread other(during);
  const auto started = std::chrono::steady_clock::now();
  window.wait_for_close();
  other.join();
  return std::chrono::steady_clock::now() - started < std::chrono::seconds(20);
}

TEST(BrowserAppWindow, RunsUntilTheUserClosesTheWindow) {
  test::TempDir temp;
  BrowserLog log(temp / "log");
  BrowserAppWindow window({BrowserKind::kEdge, stand_in_browser()}, {temp / "profile", 1200, 800});
  ASSERT_TRUE(window.open("http://127.0.0.1:9/?token=ab"));
  ASSERT_TRUE(log.wait_for("shown")) << log.text();
  EXPECT_TRUE(fs::is_directory(temp / "profile"));
  EXPECT_NE(log.text().find("--app=http://127.0.0.1:9/?token=ab"), std::string::npos) << log.text();
  EXPECT_NE(window.dialog_owner(), nullptr);

  EXPECT_TRUE(wait_for_close_while(window, [&] { touch(log.folder() / "close"); }));
  EXPECT_TRUE(log.wait_for("closed by user")) << log.text();
  EXPECT_EQ(window.dialog_owner(), nullptr);
}

TEST(BrowserAppWindow, ClosingTheProgramClosesTheWindow) {
  test::TempDir temp;
  BrowserLog log(temp / "log");
  {
    BrowserAppWindow window({BrowserKind::kEdge, stand_in_browser()},
                            {temp / "profile", 1200, 800});
    ASSERT_TRUE(window.open("http://127.0.0.1:9/?token=ab"));
    ASSERT_TRUE(log.wait_for("shown")) << log.text();
    window.close();
    EXPECT_TRUE(log.wait_for("closed message")) << log.text();
  }
  {
    // A quit message of the program's own ends the wait without closing anything.
    BrowserAppWindow window({BrowserKind::kEdge, stand_in_browser()},
                            {temp / "profile", 1200, 800});
    ASSERT_TRUE(window.open("http://127.0.0.1:9/?token=ab"));
    ASSERT_TRUE(log.wait_for("shown", 2)) << log.text();
    PostQuitMessage(0);
    window.wait_for_close();
    EXPECT_NE(window.dialog_owner(), nullptr);
  }
  EXPECT_EQ(log.count("closed message"), 2u) << log.text();
}

TEST(BrowserAppWindow, BringingForwardReopensAWindowTheBrowserHid) {
  test::TempDir temp;
  BrowserLog log(temp / "log");
  BrowserAppWindow window({BrowserKind::kEdge, stand_in_browser()}, {temp / "profile", 1200, 800});
  ASSERT_TRUE(window.open("http://127.0.0.1:9/?token=ab"));
  ASSERT_TRUE(log.wait_for("shown")) << log.text();
  window.bring_forward();
  EXPECT_EQ(log.count("start"), 1u) << log.text();

  touch(log.folder() / "hide");
  ASSERT_TRUE(log.wait_for("hidden")) << log.text();
  window.bring_forward();
  EXPECT_TRUE(log.wait_for("reopened")) << log.text();
  EXPECT_EQ(log.count("start"), 2u) << log.text();
}

TEST(BrowserAppWindow, AMissingBrowserIsAnErrorThatNamesIt) {
  test::TempDir temp;
  BrowserAppWindow window({BrowserKind::kEdge, temp / "msedge.exe"}, {temp / "profile", 1200, 800});
  const auto opened = window.open("http://127.0.0.1:9/");
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().text().find("msedge.exe"), std::string::npos) << opened.error().text();
  window.wait_for_close();  // returns at once
}

TEST(SingleInstance, ALaterStartReachesTheFirstAndCanTakeOverWhenItEnds) {
  const std::wstring name = L"Local\\korvale-test-" + std::to_wstring(GetCurrentProcessId());
  auto claimed = SingleInstance::claim(name);
  ASSERT_TRUE(claimed) << claimed.error().text();
  std::unique_ptr<SingleInstance> first = std::move(*claimed);
  ASSERT_TRUE(first->is_first());
  int brought = 0;
  int ended = 0;
  ASSERT_TRUE(first->listen({[&] { ++brought; }, [&] { ++ended; }}));

  // The later start runs in another thread, as it would in another process: the request is
  // handled by the first start's thread as it runs its messages.
  bool reached = false;
  std::thread later([&] {
    auto second = SingleInstance::claim(name);
    ASSERT_TRUE(second);
    EXPECT_FALSE((*second)->is_first());
    reached = (*second)->notify_first(5000);
  });
  while (!reached && brought == 0) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageW(&message);
    Sleep(10);
  }
  later.join();
  EXPECT_TRUE(reached);
  EXPECT_EQ(brought, 1);

  // Work posted from another thread runs on the first start's thread.
  const DWORD main_thread = GetCurrentThreadId();
  DWORD ran_on = 0;
  std::thread([&] { EXPECT_TRUE(first->post([&] { ran_on = GetCurrentThreadId(); })); }).join();
  // The setup asks a running launcher to end by closing its window.
  PostMessageW(FindWindowW(kInstanceWindowClass, nullptr), WM_CLOSE, 0, 0);
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    DispatchMessageW(&message);
  EXPECT_EQ(ran_on, main_thread);
  EXPECT_EQ(ended, 1);

  // Once the first start is gone, a waiting later start becomes the first.
  std::thread taker([&] {
    auto third = SingleInstance::claim(name);
    ASSERT_TRUE(third);
    EXPECT_FALSE((*third)->is_first());
    EXPECT_TRUE((*third)->take_over(5000));
  });
  Sleep(200);
  first.reset();
  taker.join();
}

}  // namespace
}  // namespace korvale::windows
