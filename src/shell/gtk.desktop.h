// GtkDesktop: the desktop of the GTK window: the window and web view carry out their facilities'
// operations, dialogs are GTK message dialogs over the window, addresses and files open with the
// system's handlers, and the process ends or starts again in place.
// Thread-safety: main thread only; attach() before the page can call.
#pragma once

#include "bridge/desktop.h"
#include "shell/gtk.window.h"
#include "shell/wkg.webview.h"

namespace korvale::shell {

class GtkDesktop final : public bridge::Desktop {
 public:
  // The window and web view the page runs in; both outlive the desktop's use.
  void attach(MainWindow& window, PageView& page) {
    window_ = &window;
    page_ = &page;
  }

  Result<Json> window_operation(bridge::WindowOperation operation) override;
  Result<Json> webview_operation(bridge::WebviewOperation operation) override;
  void show_dialog(bridge::DialogRequest request, Responder responder) override;
  Result<void> open_with_system(std::string_view uri) override;
  Result<void> reveal_in_folder(std::string_view path) override;
  Result<void> exit_process(int code) override;
  Result<void> restart_process() override;

 private:
  MainWindow* window_ = nullptr;
  PageView* page_ = nullptr;
};

}  // namespace korvale::shell
