// HeadlessDesktop: the desktop of the loopback bridge, where the page runs in a browser tab:
// what needs a window, a native dialog or ending the process answers that it is not available
// in a browser, and a restart runs the program again in this process shortly after answering.
// The Windows program builds on it, replacing what its window can do.
// Thread-safety: every member may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/desktop.h"

namespace korvale::bridge {

class HeadlessDesktop : public Desktop {
 public:
  // Hands the bridge's address (`port`) and access token to the program that a restart runs, so
  // that the browser tab, which knows only these, reaches the new run. Without it the new run
  // makes its own. Call before the page can ask for a restart.
  void hand_over_on_restart(int port, std::string token) {
    port_ = port;
    token_ = std::move(token);
  }

  Result<Json> window_operation(WindowOperation operation) override;
  Result<Json> webview_operation(WebviewOperation operation) override;
  void show_dialog(DialogRequest request, Responder responder) override;
  Result<void> open_with_system(std::string_view uri) override;
  Result<void> reveal_in_folder(std::string_view path) override;
  Result<void> exit_process(int code) override;
  Result<void> restart_process() override;

 private:
  int port_ = 0;
  std::string token_;
};

// The environment variable through which a restarted run receives "<port>:<token>" of the run
// before.
inline constexpr std::string_view kHandedOverRunVariable = "KORVALE_SERVE_RUN";

struct HandedOverRun {
  int port = 0;
  std::string token;
};

// What the run before handed over, removed from the environment so that no program this one
// starts sees it; nothing when there is none, or when it is no port and no token random_token()
// makes.
std::optional<HandedOverRun> take_handed_over_run();

}  // namespace korvale::bridge
