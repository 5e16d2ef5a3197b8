#include "windows/win32.message_box.h"

#include <commctrl.h>

#include <optional>
#include <vector>

#include "build_config.h"
#include "platform/win32/win32_text.h"

namespace korvale::windows {
namespace {

using bridge::DialogKind;
using bridge::DialogRequest;

using TaskDialogFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// The task dialog of the common controls (version 6, which the program's manifest asks for). It is
// looked up rather than linked, so that a program without that manifest still starts: it shows a
// plain message box then. The library stays loaded for the rest of the run.
TaskDialogFunction task_dialog() {
  static const TaskDialogFunction function = [] {
    HMODULE controls = LoadLibraryW(L"comctl32.dll");
    return controls == nullptr ? nullptr
                               : reinterpret_cast<TaskDialogFunction>(reinterpret_cast<void*>(
                                     GetProcAddress(controls, "TaskDialogIndirect")));
  }();
  return function;
}

std::wstring wide(const std::string& text) {
  return platform::win32::to_wide(text).value_or(L"");
}

// The two buttons of a request: the first answers true (Yes or OK), the second false. A label the
// page gives replaces the system's own.
struct Button {
  int id;
  std::optional<std::wstring> label;
  TASKDIALOG_COMMON_BUTTON_FLAGS common;
};

std::vector<Button> buttons_of(const DialogRequest& request) {
  const auto label = [](const std::optional<std::string>& text) {
    return text ? std::optional<std::wstring>(wide(*text)) : std::nullopt;
  };
  switch (request.kind) {
    case DialogKind::kMessage:
      return {{IDOK, label(request.ok_label), TDCBF_OK_BUTTON}};
    case DialogKind::kAsk:
      return {{IDYES, label(request.ok_label), TDCBF_YES_BUTTON},
              {IDNO, label(request.cancel_label), TDCBF_NO_BUTTON}};
    case DialogKind::kConfirm:
      break;
  }
  return {{IDOK, label(request.ok_label), TDCBF_OK_BUTTON},
          {IDCANCEL, label(request.cancel_label), TDCBF_CANCEL_BUTTON}};
}

bool has_own_labels(const std::vector<Button>& buttons) {
  for (const Button& button : buttons) {
    if (button.label)
      return true;
  }
  return false;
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

PCWSTR task_dialog_icon(const DialogRequest& request) {
  if (request.level == "warning")
    return TD_WARNING_ICON;
  if (request.level == "error")
    return TD_ERROR_ICON;
  return TD_INFORMATION_ICON;
}

// A task dialog with the page's labels on its buttons, each button as wide as its label; the
// buttons without a label of the page's are the system's own. Nothing when the system has no task
// dialog; else the button pressed (IDCANCEL when the dialog was closed).
std::optional<int> run_task_dialog(HWND owner, const DialogRequest& request,
                                   const std::wstring& title, const std::vector<Button>& buttons) {
  const TaskDialogFunction show = task_dialog();
  if (show == nullptr)
    return std::nullopt;
  std::vector<TASKDIALOG_BUTTON> own;
  TASKDIALOG_COMMON_BUTTON_FLAGS common = 0;
  for (const Button& button : buttons) {
    if (button.label)
      own.push_back({button.id, button.label->c_str()});
    else
      common |= button.common;
  }
  const std::wstring content = wide(request.message);
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | (owner ? TDF_POSITION_RELATIVE_TO_WINDOW : 0);
  config.dwCommonButtons = common;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = task_dialog_icon(request);
  config.pszContent = content.c_str();
  config.cButtons = static_cast<UINT>(own.size());
  config.pButtons = own.data();
  config.nDefaultButton = buttons.front().id;
  int pressed = IDCANCEL;
  if (FAILED(show(&config, &pressed, nullptr, nullptr)))
    return std::nullopt;
  return pressed;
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
  const std::wstring title = request.title.empty() ? default_title : wide(request.title);
  const std::vector<Button> buttons = buttons_of(request);
  // A message box's buttons are as wide as its own labels: the page's longer ones would be cut
  // off, so those are shown in a task dialog, which sizes each button for its label.
  if (has_own_labels(buttons)) {
    if (auto pressed = run_task_dialog(owner, request, title, buttons))
      return dialog_answer(request, *pressed);
  }
  const int button =
      MessageBoxW(owner, wide(request.message).c_str(), title.c_str(), message_box_style(request));
  return dialog_answer(request, button);
}

}  // namespace korvale::windows
