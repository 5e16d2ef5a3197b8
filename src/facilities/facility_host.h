// FacilityHost: what the facility operations need from the program that shows the page: the
// application's identity, its managed state, event delivery, the window and web view, native
// dialogs, the system's URL handler and the process. The desktop shell implements it with GTK
// and WebKit; the loopback bridge with a headless host that has no window.
// Thread-safety: members are called on the thread that delivers page calls (the desktop shell's
// main thread); deliver_event() may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "facilities/event_listeners.h"
#include "facilities/managed_state.h"
#include "runtime/responder.h"

namespace korvale::facilities {

struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
};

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

class FacilityHost {
 public:
  virtual ~FacilityHost() = default;

  virtual const AppIdentity& identity() const = 0;
  virtual ManagedState& state() = 0;
  virtual EventListeners& listeners() = 0;

  // Sends `event` with `payload` to the page of the window labelled `target`, or to every
  // window when there is no target. Events nobody listens to are dropped.
  virtual void deliver_event(std::optional<std::string_view> target, std::string_view event,
                             const Json& payload) = 0;

  // Answers a query of the window facility ("inner_size", "is_maximized", …) or of the web view
  // facility ("size", "position", …); an operation the host does not know is an error.
  virtual Result<Json> window_query(std::string_view operation) = 0;
  virtual Result<Json> webview_query(std::string_view operation) = 0;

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

}  // namespace korvale::facilities
