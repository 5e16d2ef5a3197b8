// HeadlessDesktop: the desktop of the loopback bridge, where the page runs in a browser tab:
// what needs a window, a native dialog or ending the process answers that it is not available
// in a browser, and a restart runs the program again in this process shortly after answering.
// The Windows program builds on it, replacing what its window can do.
// Thread-safety: every member may be called from any thread.
#pragma once

#include "bridge/desktop.h"

namespace korvale::bridge {

class HeadlessDesktop : public Desktop {
 public:
  Result<Json> window_query(std::string_view operation) override;
  Result<Json> webview_query(std::string_view operation) override;
  void show_dialog(DialogRequest request, Responder responder) override;
  Result<void> open_with_system(std::string_view uri) override;
  Result<void> reveal_in_folder(std::string_view path) override;
  Result<void> exit_process(int code) override;
  Result<void> restart_process() override;
};

}  // namespace korvale::bridge
