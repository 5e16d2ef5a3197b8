/*
 * Shows the page either in a browser process that it starts and watches, or through the shell in
 * the default browser. BrowserAppWindow treats the end of its process as the closing of the
 * window: open() starts it, wait_for_close() pumps messages until it ends, and close() stops it.
 * Windows are looked up afresh by process id each time, because the user may close or reopen them.
 * SystemBrowserPage has no process to watch, so it asks the user instead.
 */
#include "windows/win32.browser_window.h"

#include <variant>

#include <fmt/format.h>

#include "platform/platform.h"
#include "platform/win32/win32_process.h"
#include "platform/win32/win32_text.h"
#include "windows/win32.shell_open.h"

namespace korvale::windows {
namespace {

// How long the browser gets to close its window and end before it is stopped.
constexpr DWORD kCloseGraceMs = 5000;
// How often, and how many times, the browser's window is looked for to give it its taskbar
// identity: for up to a minute after it was started.
constexpr DWORD kIdentityLookMs = 200;
constexpr int kIdentityLooks = 300;

bool has_ended(HANDLE process) {
  return process == nullptr || WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

}  // namespace

// The separate profile keeps the started process on its own: with a profile already in use, the
// browser hands the command to the running process and ends, which the wait would take for a
// closed window. Background mode is off so that the process does not outlive its last window.
std::wstring app_window_command_line(const std::filesystem::path& browser,
                                     const BrowserWindowSettings& settings,
                                     const std::wstring& address) {
  return platform::win32::command_line({
      browser.wstring(),
      L"--app=" + address,
      L"--user-data-dir=" + settings.profile.wstring(),
      L"--window-size=" + std::to_wstring(settings.width) + L"," + std::to_wstring(settings.height),
      L"--no-first-run",
      L"--no-default-browser-check",
      L"--disable-background-mode",
  });
}

std::vector<HWND> top_level_windows(DWORD pid) {
  struct Search {
    DWORD pid;
    std::vector<HWND> found;
  } search{pid, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner_pid = 0;
        GetWindowThreadProcessId(window, &owner_pid);
        // Hidden helper windows and windows owned by another, such as dialogs, are passed over;
        // what remains can be activated, closed or used as a dialog's owner.
        if (owner_pid == s->pid && IsWindowVisible(window) &&
            GetWindow(window, GW_OWNER) == nullptr) {
          s->found.push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

BrowserAppWindow::BrowserAppWindow(BrowserProgram browser, BrowserWindowSettings settings)
    : browser_(std::move(browser)), settings_(std::move(settings)) {}

BrowserAppWindow::~BrowserAppWindow() {
  close();
}

Result<void> BrowserAppWindow::open(const std::string& address) {
  auto wide = platform::win32::to_wide(address);
  if (!wide)
    return CommandError::message("the page address is not valid text");
  // Kept because bring_forward() may have to start the browser again with the same address.
  address_ = std::move(*wide);
  std::error_code error;
  std::filesystem::create_directories(settings_.profile, error);
  if (error)
    return platform::io_error(error);
  job_ = platform::win32::job_ending_with_launcher();
  return start_browser(true);
}

Result<void> BrowserAppWindow::start_browser(bool in_job) {
  // In the job, the browser starts suspended and joins it before it runs.
  const platform::win32::StartOptions options{.job = in_job ? job_.get() : nullptr};
  auto started = platform::win32::start_program(
      browser_.path, app_window_command_line(browser_.path, settings_, address_), options);
  if (const int* error = std::get_if<int>(&started)) {
    const std::string program = platform::win32::to_utf8(browser_.path.wstring());
    return CommandError::message(
        fmt::format("cannot start {}: {}", program, platform::system_error_text(*error, program)));
  }
  // A second start only passes the command on to the running browser, so process_ and process_id_
  // must go on naming the first process.
  if (!in_job)
    return {};
  auto& process = std::get<platform::win32::StartedProcess>(started);
  // Without the job the window still works; only a crash of the program would leave it open.
  if (!process.in_job)
    job_.reset();
  process_ = std::move(process.process);
  process_id_ = process.id;
  identity_looks_ = kIdentityLooks;
  return {};
}

// Makes one look for the window and returns true when no further look is needed: no identity is
// set, a window was found, or the looks are used up.
bool BrowserAppWindow::give_identity() {
  if (!settings_.identity || identity_looks_ <= 0)
    return true;
  --identity_looks_;
  const std::vector<HWND> windows = top_level_windows(process_id_);
  for (HWND window : windows)
    give_window_identity(window, *settings_.identity);
  if (!windows.empty())
    identity_looks_ = 0;
  return identity_looks_ <= 0;
}

void BrowserAppWindow::bring_forward() {
  if (has_ended(process_.get()))
    return;
  const std::vector<HWND> windows = top_level_windows(process_id_);
  if (windows.empty()) {
    // The browser still runs but its window was closed: the same command opens a new window in
    // the running browser, which is given the identity in turn.
    if (start_browser(false))
      identity_looks_ = kIdentityLooks;
    return;
  }
  HWND window = windows.front();
  // Restored only when minimised, since SW_RESTORE would also shrink a maximised window.
  if (IsIconic(window))
    ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
}

void BrowserAppWindow::wait_for_close() {
  while (!has_ended(process_.get())) {
    HANDLE process = process_.get();
    // Sleeps without limit once the identity is settled. When bring_forward() runs from a
    // dispatched message and resets the count, the next pass returns to 200 ms waits. Messages end
    // a wait early, so a busy queue can use up the 300 looks in less than a minute.
    const DWORD wait_ms = give_identity() ? INFINITE : kIdentityLookMs;
    // MWMO_INPUTAVAILABLE also wakes for messages that are already in the queue; without it, input
    // seen by an earlier peek but not removed could wait unnoticed.
    const DWORD woke =
        MsgWaitForMultipleObjectsEx(1, &process, wait_ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke == WAIT_OBJECT_0)
      break;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // Leaves with the browser still running; close() then ends it.
      if (message.message == WM_QUIT)
        return;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

void BrowserAppWindow::close() {
  if (!has_ended(process_.get())) {
    // Posted, not sent, so that a browser that hangs cannot block this thread; the wait below
    // limits the delay to 5 seconds before the process is stopped.
    for (HWND window : top_level_windows(process_id_))
      PostMessageW(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process_.get(), kCloseGraceMs) != WAIT_OBJECT_0)
      TerminateProcess(process_.get(), 1);
  }
  // With no process left, has_ended() is true, so a second call, such as the destructor's, skips
  // the closing steps.
  process_.reset();
  job_.reset();
}

HWND BrowserAppWindow::dialog_owner() const {
  // Checked first because process_id_ keeps its value after the process ends, and Windows may give
  // that id to another program.
  if (has_ended(process_.get()))
    return nullptr;
  const std::vector<HWND> windows = top_level_windows(process_id_);
  return windows.empty() ? nullptr : windows.front();
}

Result<void> SystemBrowserPage::open(const std::string& address) {
  auto wide = platform::win32::to_wide(address);
  if (!wide)
    return CommandError::message("the page address is not valid text");
  address_ = std::move(*wide);
  if (auto opened = open_with_shell(address_); !opened)
    return opened;
  // Set only after the shell accepted the address; until then bring_forward() and wait_for_close()
  // do nothing.
  opened_ = true;
  return {};
}

void SystemBrowserPage::bring_forward() {
  if (opened_)
    (void)open_with_shell(address_);
}

void SystemBrowserPage::wait_for_close() {
  // Each yes opens the page again and asks once more, even if that opening failed; the first no
  // ends the wait.
  while (opened_ && ask_to_show_again_())
    (void)open_with_shell(address_);
}

}  // namespace korvale::windows
