/*
 * A start claims the named mutex, and whether that call created the mutex or opened an existing
 * one decides its role. The first start uses listen(), which ties the object to its hidden window
 * through GWLP_USERDATA so that messages reach handle(); a later start uses notify_first() or
 * take_over(). post() hands work across threads as a heap-allocated function in the LPARAM of
 * kRunTask, which the receiving side frees.
 */
#include "windows/win32.single_instance.h"

#include <memory>

#include "platform/platform.h"
#include "platform/win32/win32_account.h"

namespace korvale::windows {
namespace {

// WM_APP values stay below 0xC000, where registered messages begin, so a task cannot be mistaken
// for the bring-forward request.
constexpr UINT kRunTask = WM_APP + 1;

// The request of a later start, registered under the same name by every process.
UINT bring_forward_message() {
  static const UINT message = RegisterWindowMessageW(L"KorvaleLauncher.BringForward");
  return message;
}

CommandError last_error() {
  return CommandError::io(platform::system_error_text(static_cast<int>(GetLastError())));
}

}  // namespace

Result<std::wstring> instance_mutex_name(std::wstring_view program) {
  auto sid = platform::win32::current_user_sid();
  if (!sid)
    return std::move(sid).error();
  return L"Local\\" + std::wstring(program) + L"." + *sid;
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(const std::wstring& name) {
  platform::win32::UniqueHandle mutex(CreateMutexW(nullptr, TRUE, name.c_str()));
  if (!mutex)
    return last_error();
  // CreateMutexW also succeeds when the mutex exists and tells so only through the last error, so
  // no call that changes it may come before this line. A new mutex is already owned by this
  // thread; an existing one is not.
  const bool first = GetLastError() != ERROR_ALREADY_EXISTS;
  return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(mutex), first));
}

SingleInstance::~SingleInstance() {
  if (window_ != nullptr) {
    // Cleared first, so that messages sent during DestroyWindow get default handling instead of
    // reaching an object being destroyed.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  // Only the owning thread can release a mutex, and a start that never became first owns nothing.
  if (first_ && mutex_)
    ReleaseMutex(mutex_.get());
}

Result<void> SingleInstance::listen(InstanceHandlers handlers) {
  handlers_ = std::move(handlers);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &SingleInstance::window_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kInstanceWindowClass;
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return last_error();
  // A hidden top-level window rather than a message-only one: only top-level windows hear that
  // the session ends, and the setup finds it with a plain class search.
  window_ = CreateWindowExW(0, kInstanceWindowClass, L"Korvale for Editor", WS_OVERLAPPED, 0, 0, 0,
                            0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window_ == nullptr)
    return last_error();
  // Messages sent while the window is being created arrive before this line and get default
  // handling.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return {};
}

bool SingleInstance::notify_first(DWORD timeout_ms) const {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  // The deadline is checked after each try, so a timeout of 0 still tries once. With 250 ms and no
  // window found, the tries come at about 0, 100, 200 and 300 ms.
  while (true) {
    if (HWND first = FindWindowW(kInstanceWindowClass, nullptr)) {
      DWORD first_pid = 0;
      GetWindowThreadProcessId(first, &first_pid);
      AllowSetForegroundWindow(first_pid);
      DWORD_PTR answer = 0;
      // Only the 1 that handle() returns counts as taken: a window not yet tied to its object
      // answers 0 through DefWindowProcW, and the loop tries again.
      if (SendMessageTimeoutW(first, bring_forward_message(), 0, 0, SMTO_ABORTIFHUNG, 5000,
                              &answer) != 0 &&
          answer == 1) {
        return true;
      }
    }
    if (GetTickCount64() >= deadline)
      return false;
    Sleep(100);
  }
}

bool SingleInstance::take_over(DWORD timeout_ms) {
  if (first_)
    return true;
  // An abandoned mutex (the first start ended without releasing it) is owned all the same.
  const DWORD waited = WaitForSingleObject(mutex_.get(), timeout_ms);
  first_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  return first_;
}

bool SingleInstance::post(std::function<void()> task) const {
  if (window_ == nullptr)
    return false;
  auto boxed = std::make_unique<std::function<void()>>(std::move(task));
  // The box keeps ownership until the message is queued, so a failed post frees the task.
  if (!PostMessageW(window_, kRunTask, 0, reinterpret_cast<LPARAM>(boxed.get())))
    return false;
  boxed.release();  // the window procedure owns it now
  return true;
}

LRESULT CALLBACK SingleInstance::window_procedure(HWND window, UINT message, WPARAM wparam,
                                                  LPARAM lparam) {
  auto* self = reinterpret_cast<SingleInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) {
    if (message == kRunTask)
      delete reinterpret_cast<std::function<void()>*>(lparam);
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return self->handle(message, wparam, lparam);
}

LRESULT SingleInstance::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTask) {
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
    (*task)();
    return 0;
  }
  if (message == bring_forward_message()) {
    if (handlers_.bring_forward)
      handlers_.bring_forward();
    return 1;
  }
  // Returning 0 keeps DefWindowProcW from destroying the window on WM_CLOSE, so window_ stays
  // valid until the destructor. WM_ENDSESSION with FALSE means the session goes on, and falls
  // through.
  if (message == WM_CLOSE || (message == WM_ENDSESSION && wparam == TRUE)) {
    if (handlers_.end)
      handlers_.end();
    return 0;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace korvale::windows
