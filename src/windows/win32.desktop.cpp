#include "windows/win32.desktop.h"

#include <filesystem>
#include <memory>
#include <thread>

#include "common/text.h"
#include "platform/win32/win32_text.h"
#include "windows/win32.message_box.h"
#include "windows/win32.shell_open.h"

namespace korvale::windows {
namespace {

// Time for the page's answer to leave the bridge before the window closes.
constexpr UINT kAnswerGraceMs = 300;

void CALLBACK quit_main_loop(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  PostQuitMessage(0);
}

CommandError main_thread_gone() {
  return CommandError::message("the program is ending");
}

Result<std::wstring> wide(std::string_view text) {
  auto converted = platform::win32::to_wide(text);
  if (!converted)
    return CommandError::message("the address is not valid text");
  return std::move(*converted);
}

}  // namespace

void WindowsDesktop::show_dialog(bridge::DialogRequest request, Responder responder) {
  // The window is asked for its native window on the main thread; the box then runs on a thread
  // of its own, so that neither the bridge nor the main loop waits for the user.
  auto pending = std::make_shared<std::pair<bridge::DialogRequest, Responder>>(
      std::move(request), std::move(responder));
  const bool posted = main_thread_.post([this, pending] {
    const HWND owner = window_ != nullptr ? window_->dialog_owner() : nullptr;
    const auto title = platform::win32::to_wide(title_).value_or(L"");
    std::thread([owner, title, pending] {
      pending->second.respond(run_message_box(owner, pending->first, title));
    }).detach();
  });
  if (!posted)
    pending->second.respond(main_thread_gone());
}

Result<void> WindowsDesktop::open_with_system(std::string_view uri) {
  auto target = wide(uri);
  if (!target)
    return std::move(target).error();
  return open_with_shell(*target);
}

Result<void> WindowsDesktop::reveal_in_folder(std::string_view path) {
  return reveal_in_explorer(utf8_path(path));
}

Result<void> WindowsDesktop::exit_process(int code) {
  return end_main_loop({false, code});
}

Result<void> WindowsDesktop::restart_process() {
  return end_main_loop({true, 0});
}

Result<void> WindowsDesktop::end_main_loop(Ending ending) {
  const bool posted = main_thread_.post([this, ending] {
    ending_ = ending;
    if (SetTimer(nullptr, 0, kAnswerGraceMs, &quit_main_loop) == 0)
      PostQuitMessage(0);
  });
  if (!posted)
    return main_thread_gone();
  return {};
}

}  // namespace korvale::windows
