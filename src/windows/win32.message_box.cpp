#include "windows/win32.message_box.h"

#include <utility>
#include <vector>

#include "build_config.h"
#include "platform/win32/win32_text.h"

namespace korvale::windows {
namespace {

using bridge::DialogKind;
using bridge::DialogRequest;

// The buttons to relabel once the box is there: MessageBoxW takes no labels of its own.
struct ButtonLabels {
  std::vector<std::pair<int, std::wstring>> buttons;
};

thread_local const ButtonLabels* t_labels = nullptr;

// Sees the box's window as it is activated, when its buttons exist and before it is drawn.
LRESULT CALLBACK relabel_buttons(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_ACTIVATE && t_labels != nullptr) {
    const HWND box = reinterpret_cast<HWND>(wparam);
    for (const auto& [id, text] : t_labels->buttons)
      SetDlgItemTextW(box, id, text.c_str());
    t_labels = nullptr;
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

std::wstring wide(const std::string& text) {
  return platform::win32::to_wide(text).value_or(L"");
}

ButtonLabels labels_of(const DialogRequest& request) {
  const bool ask = request.kind == DialogKind::kAsk;
  ButtonLabels labels;
  if (request.ok_label)
    labels.buttons.emplace_back(ask ? IDYES : IDOK, wide(*request.ok_label));
  if (request.cancel_label && request.kind != DialogKind::kMessage)
    labels.buttons.emplace_back(ask ? IDNO : IDCANCEL, wide(*request.cancel_label));
  return labels;
}

UINT message_box_style(const DialogRequest& request) {
  UINT style = MB_SETFOREGROUND;
  switch (request.kind) {
    case DialogKind::kMessage:
      style |= MB_OK;
      break;
    case DialogKind::kAsk:
      style |= MB_YESNO;
      break;
    case DialogKind::kConfirm:
      style |= MB_OKCANCEL;
      break;
  }
  if (request.level == "warning")
    return style | MB_ICONWARNING;
  if (request.level == "error")
    return style | MB_ICONERROR;
  return style | (request.kind == DialogKind::kMessage ? MB_ICONINFORMATION : MB_ICONQUESTION);
}

Json dialog_answer(const DialogRequest& request, int button) {
  if (request.kind == DialogKind::kMessage)
    return nullptr;
  return button == IDYES || button == IDOK;
}

}  // namespace

void show_error_box(const std::string& text) {
  MessageBoxW(nullptr, wide(text).c_str(), wide(build::kProductName).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

Json run_message_box(HWND owner, const DialogRequest& request, const std::wstring& default_title) {
  const ButtonLabels labels = labels_of(request);
  HHOOK hook = nullptr;
  if (!labels.buttons.empty()) {
    t_labels = &labels;
    hook = SetWindowsHookExW(WH_CBT, &relabel_buttons, nullptr, GetCurrentThreadId());
  }
  const std::wstring title = request.title.empty() ? default_title : wide(request.title);
  const int button =
      MessageBoxW(owner, wide(request.message).c_str(), title.c_str(), message_box_style(request));
  if (hook != nullptr)
    UnhookWindowsHookEx(hook);
  t_labels = nullptr;
  return dialog_answer(request, button);
}

}  // namespace korvale::windows
