// MainWindow: the application's one window, made from the window table: title, size and
// minimum size in logical pixels, background colour, frame, icon, and the states asked for at
// start. Carries out the window facility's operations.
// Thread-safety: main thread only.
#pragma once

#include <gtk/gtk.h>

#include <span>

#include "assets/asset_table.h"
#include "bridge/app_config.h"
#include "bridge/desktop.h"
#include "common/json.h"

namespace korvale::shell {

class MainWindow {
 public:
  // Creates the window, hidden; `icons` is the icon set the config's icon is taken from.
  MainWindow(const bridge::WindowConfig& config, std::span<const assets::EmbeddedAsset> icons);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* gtk() const { return window_; }
  const bridge::WindowConfig& config() const { return config_; }

  // Puts `content` in the window and shows it as the config asks (focused, maximized, …).
  void show(GtkWidget* content);

  // Carries out an operation of the window facility: sizes and positions in physical pixels, the
  // scale factor, the title, the theme and the window states; the maximize toggle maximizes or
  // restores.
  Json run(bridge::WindowOperation operation);

 private:
  Json size(bool outer) const;
  Json position(bool outer) const;
  Json toggle_maximize();

  bridge::WindowConfig config_;
  GtkWindow* window_;
};

}  // namespace korvale::shell
