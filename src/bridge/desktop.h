// Desktop: what the facility operations need from the program around the page: its window and
// web view, native dialogs, the system's handlers for addresses and files, and the process. The
// GTK window, the Windows program and the headless loopback bridge each supply one.
// Thread-safety: members are called on the thread that delivers page calls, or any thread where
// the implementation says so.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "runtime/responder.h"

namespace korvale::bridge {

// The window facility's operations: every one a query, but the maximize toggle of a title-bar
// drag region.
enum class WindowOperation {
  kList,
  kCurrentMonitor,
  kPrimaryMonitor,
  kAvailableMonitors,
  kCursorPosition,
  kScaleFactor,
  kInnerPosition,
  kOuterPosition,
  kInnerSize,
  kOuterSize,
  kTitle,
  kTheme,
  kIsFullscreen,
  kIsMinimized,
  kIsMaximized,
  kIsFocused,
  kIsDecorated,
  kIsResizable,
  kIsMaximizable,
  kIsMinimizable,
  kIsClosable,
  kIsVisible,
  kIsEnabled,
  kIsAlwaysOnTop,
  kIsAlwaysOnBottom,
  kIsSkipTaskbar,
  kToggleMaximize,
};

// The web view facility's operations.
enum class WebviewOperation { kList, kPosition, kSize, kToggleDevtools };

enum class DialogKind {
  kMessage,  // one button; answers null
  kAsk,      // Yes / No; answers a boolean
  kConfirm,  // Ok / Cancel; answers a boolean
};

struct DialogRequest {
  DialogKind kind = DialogKind::kMessage;
  std::string message;
  std::string title;
  std::string level = "info";  // "info", "warning" or "error"
  std::optional<std::string> ok_label;
  std::optional<std::string> cancel_label;
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Carries out an operation of the window facility (sizes, positions, states, the maximize
  // toggle) or of the web view facility, as the facility table names it; a desktop without a
  // window answers that it has none.
  virtual Result<Json> window_operation(WindowOperation operation) = 0;
  virtual Result<Json> webview_operation(WebviewOperation operation) = 0;

  // Shows a native dialog and answers through `responder` when the user closes it.
  virtual void show_dialog(DialogRequest request, Responder responder) = 0;

  // Opens `uri` with the system's default handler.
  virtual Result<void> open_with_system(std::string_view uri) = 0;
  // Shows the folder that holds `path` in the system's file manager.
  virtual Result<void> reveal_in_folder(std::string_view path) = 0;

  // End the process (with `code`), or start the program again in place of this process. They
  // return only when they cannot do so.
  virtual Result<void> exit_process(int code) = 0;
  virtual Result<void> restart_process() = 0;
};

}  // namespace korvale::bridge
