// BrowserAppWindow: the page in an application-mode window of Edge or Chrome (no address bar, no
// tabs), with a profile folder of its own so that it runs as a browser process of its own. The
// window lives as long as that process: closing the window ends the process, and with it
// wait_for_close(). The process is held in a job that ends it should the program end first.
//
// SystemBrowserPage: the fallback when neither browser starts: the page opens in the default
// browser, and the program stays reachable through a box that says so, asked again and again
// whether to show the page again or to quit.
// Thread-safety: see PageWindow.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/win32_handle.h"
#include "windows/browser_locator.h"
#include "windows/page_window.h"
#include "windows/win32.taskbar_identity.h"

namespace korvale::windows {

struct BrowserWindowSettings {
  // The browser's profile folder for this window (%LOCALAPPDATA%\KorvaleLauncher\window).
  std::filesystem::path profile;
  // The window's size at start, in logical pixels.
  int width = 1200;
  int height = 800;
  // The taskbar identity the window is given once it shows; none: the browser's own.
  std::optional<TaskbarIdentity> identity = std::nullopt;
};

// The browser's command line for an application-mode window on `address`: the program, --app,
// --user-data-dir, --window-size and the switches that keep first-run pages, the default-browser
// question and background mode away. Every argument quoted as the C runtime reads it.
std::wstring app_window_command_line(const std::filesystem::path& browser,
                                     const BrowserWindowSettings& settings,
                                     const std::wstring& address);

// The visible top-level windows of process `pid` that no other window owns.
std::vector<HWND> top_level_windows(DWORD pid);

class BrowserAppWindow final : public PageWindow {
 public:
  BrowserAppWindow(BrowserProgram browser, BrowserWindowSettings settings);
  ~BrowserAppWindow() override;
  BrowserAppWindow(const BrowserAppWindow&) = delete;
  BrowserAppWindow& operator=(const BrowserAppWindow&) = delete;

  Result<void> open(const std::string& address) override;
  void bring_forward() override;
  void wait_for_close() override;
  void close() override;
  HWND dialog_owner() const override;

  // The browser process, 0 before open().
  DWORD process_id() const { return process_id_; }

 private:
  // Starts the browser on the address; with `in_job`, inside the job and remembered as the
  // window's process.
  Result<void> start_browser(bool in_job);
  // Gives the browser's windows the taskbar identity once they show; true once that is done (or
  // given up: the window never showed in time, or there is no identity to give).
  bool give_identity();

  BrowserProgram browser_;
  BrowserWindowSettings settings_;
  std::wstring address_;
  platform::win32::UniqueHandle job_;
  platform::win32::UniqueHandle process_;
  DWORD process_id_ = 0;
  // Looks left for a window to give the identity to.
  int identity_looks_ = 0;
};

class SystemBrowserPage final : public PageWindow {
 public:
  // `ask_to_show_again` asks the user (in a box that stays until they answer) whether to show the
  // page again, true, or to quit, false.
  explicit SystemBrowserPage(std::function<bool()> ask_to_show_again)
      : ask_to_show_again_(std::move(ask_to_show_again)) {}

  Result<void> open(const std::string& address) override;
  void bring_forward() override;
  void wait_for_close() override;
  void close() override {}
  HWND dialog_owner() const override { return nullptr; }

 private:
  std::function<bool()> ask_to_show_again_;
  std::wstring address_;
  bool opened_ = false;
};

}  // namespace korvale::windows
