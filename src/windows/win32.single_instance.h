// SingleInstance: one running launcher per user session. The first start holds a mutex named for
// the program and the user (their SID), and a hidden window of a fixed class; a later start finds
// that window, asks it to bring the page window forward and ends, so that a second core never runs.
// The hidden window is also the program's own message window: the setup asks a running launcher to
// end by closing it, work from other threads reaches the main thread through post(), and the end of
// the user's session ends the program. Thread-safety: post() may be called from any thread; the
// rest from the thread that created the object, which must run window messages
// (PageWindow::wait_for_close does).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/win32/win32_handle.h"

namespace korvale::windows {

// The hidden window's class, which the setup looks for to ask a running launcher to end.
inline constexpr const wchar_t* kInstanceWindowClass = L"KorvaleLauncher.Instance";

struct InstanceHandlers {
  // A later start asks for the page window.
  std::function<void()> bring_forward;
  // The program is asked to end: the hidden window was closed (by the setup) or the session
  // ends.
  std::function<void()> end;
};

// The session-wide name of the user's instance mutex: "Local\<program>.<the user's SID>". Tied to
// the user, so that another user's program cannot hold it; fails when the SID cannot be read.
Result<std::wstring> instance_mutex_name(std::wstring_view program);

class SingleInstance {
 public:
  // Creates or opens the session-wide mutex `name`. Fails when it can do neither (another kind of
  // object holds the name, or access is denied): whether another start runs cannot be told then.
  static Result<std::unique_ptr<SingleInstance>> claim(const std::wstring& name);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when no other start of the program holds the mutex.
  bool is_first() const { return first_; }

  // First start: creates the hidden window; `handlers` run on this thread.
  Result<void> listen(InstanceHandlers handlers);

  // Later start: asks the first start's hidden window to bring the page window forward, giving
  // it the right to take the foreground. Waits up to `timeout_ms` for that window to appear (the
  // first start may still be starting). True once the first start has taken the request.
  bool notify_first(DWORD timeout_ms) const;

  // Later start whose first start could not be reached (it is ending): waits up to `timeout_ms`
  // for the first start to end and becomes the first start itself. True once it is.
  bool take_over(DWORD timeout_ms);

  // Runs `task` on the thread that called listen(), from its message loop. False when the hidden
  // window is gone; the task is then dropped.
  bool post(std::function<void()> task) const;

 private:
  SingleInstance(platform::win32::UniqueHandle mutex, bool first)
      : mutex_(std::move(mutex)), first_(first) {}

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

  platform::win32::UniqueHandle mutex_;
  bool first_ = false;
  HWND window_ = nullptr;
  InstanceHandlers handlers_;
};

}  // namespace korvale::windows
