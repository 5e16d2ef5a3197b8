// LauncherWindow: the program's one window with its web view, showing the page and handing its
// calls to the core: a call from the embedded page (or the development server in a development
// build) comes from the own page, any other document's from elsewhere, which the core refuses.
// Closing the window ends the program. Links the page opens outside itself go to the system's
// handler when the allow-list of opener.open_url has them.
// Thread-safety: main thread only.
#pragma once

#include <memory>
#include <span>

#include "assets/asset_table.h"
#include "bridge/page_core.h"
#include "shell/gtk.desktop.h"
#include "shell/gtk.window.h"
#include "shell/wkg.page_events.h"
#include "shell/wkg.webview.h"

namespace korvale::shell {

class LauncherWindow {
 public:
  // Makes the window and its web view, hidden, and attaches them to `desktop` and `events`.
  // REQUIRES: GTK is initialised; everything given outlives the window.
  LauncherWindow(const bridge::PageCore& core, std::span<const assets::EmbeddedAsset> page,
                 GtkDesktop& desktop, PageEvents& events);
  LauncherWindow(const LauncherWindow&) = delete;
  LauncherWindow& operator=(const LauncherWindow&) = delete;

  // Shows the window and starts loading the page.
  void show();

 private:
  void open_external(std::string_view url);

  const bridge::PageCore& core_;
  MainWindow window_;
  std::unique_ptr<PageView> page_;
};

}  // namespace korvale::shell
