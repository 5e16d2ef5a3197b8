// AppConfig: the application's built-in configuration: its identity, its one window, and where
// the page comes from during development. Read from the configuration compiled into the
// program; nothing is read from a file at run time.
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/page_side.h"
#include "common/result.h"

namespace korvale::bridge {

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct WindowConfig {
  std::string label;
  std::string title;
  std::string start_page;                // a path of the embedded page, "index.html"
  double width = 0, height = 0;          // logical pixels
  double min_width = 0, min_height = 0;  // logical pixels
  Rgba background;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, visible = true, focus = true, center = false;
  bool fullscreen = false, maximized = false, always_on_top = false, always_on_bottom = false;
  bool skip_taskbar = false, shadow = true;
  bool drag_drop = true, zoom_hotkeys = false;
  std::string icon;  // a file of the icon set, "icons/32x32.png"
};

struct AppConfig {
  AppIdentity identity;
  WindowConfig window;
  std::string dev_url;  // the page's development server
};

// Reads the application configuration document. Every key the program relies on must be there
// with the right type; a missing or mistyped one is an error naming it.
Result<AppConfig> parse_app_config(std::string_view app_json);

// Reads "#rrggbb" or "#rrggbbaa".
Result<Rgba> parse_colour(std::string_view text);

// The documents compiled into the program.
std::string_view embedded_app_json();
std::string_view embedded_capabilities_json();

}  // namespace korvale::bridge
