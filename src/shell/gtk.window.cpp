/*
 * Creates the GTK window from its configuration, puts the content in it and answers operations on
 * it as JSON. The constructor applies the settings before anything is visible, show() then adds
 * the content, and run() is the entry for later operations. Much of what run() reports comes from
 * the GDK surface, which exists only once the window is realised; without it the answers fall back
 * to defaults. GTK works in logical pixels, so sizes and positions are multiplied by the scale
 * factor before they leave.
 */
#include "shell/gtk.window.h"

#include <fmt/format.h>

#include "app/logging.h"

namespace korvale::shell {
namespace {

// Returns a reference the caller must release, or null when the icon is not found, cannot be read
// or does not decode.
GdkPixbuf* load_icon(std::span<const assets::EmbeddedAsset> icons, const std::string& file) {
  // The config names the icon by its place in the icon set ("icons/32x32.png").
  const std::string_view name = std::string_view(file).substr(file.rfind('/') + 1);
  // For icons/32x32.png this looks up /32x32.png. Without a slash rfind gives npos, and npos + 1
  // wraps to 0, so the whole name is kept.
  const assets::EmbeddedAsset* asset = assets::find_asset(icons, "/" + std::string(name));
  if (asset == nullptr)
    return nullptr;
  auto bytes = assets::read_asset(*asset);
  if (!bytes)
    return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    // The loader owns the pixbuf it returns; the extra reference keeps the image alive after the
    // loader is released below.
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf != nullptr)
      g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

// CSS takes red, green and blue as 0 to 255 but alpha as 0 to 1, so an alpha of 128 is written as
// about 0.502.
void paint_background(GtkWindow* window, const bridge::Rgba& colour) {
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = fmt::format("window {{ background-color: rgba({}, {}, {}, {}); }}",
                                       colour.red, colour.green, colour.blue, colour.alpha / 255.0);
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The style context holds its own reference to the provider.
  g_object_unref(css);
}

// A null monitor becomes JSON null, so callers can pass on what GDK returns without a check.
Json monitor_json(GdkMonitor* monitor) {
  if (monitor == nullptr)
    return Json(nullptr);
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  // At a scale of 2, an area of 1920 by 1080 is reported as 3840 by 2160.
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return Json{{"name", model != nullptr ? Json(model) : Json(nullptr)},
              {"size", {{"width", area.width * scale}, {"height", area.height * scale}}},
              {"position", {{"x", area.x * scale}, {"y", area.y * scale}}},
              {"scaleFactor", scale}};
}

}  // namespace

MainWindow::MainWindow(const bridge::WindowConfig& config,
                       std::span<const assets::EmbeddedAsset> icons)
    : config_(config), window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))) {
  gtk_window_set_title(window_, config_.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(config_.width),
                              static_cast<int>(config_.height));
  GdkGeometry limits{};
  limits.min_width = static_cast<int>(config_.min_width);
  limits.min_height = static_cast<int>(config_.min_height);
  // Only the minimum size is flagged as set, so GTK ignores the zeros in the other fields.
  gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, config_.resizable);
  gtk_window_set_decorated(window_, config_.decorations);
  gtk_window_set_deletable(window_, config_.closable);
  gtk_window_set_skip_taskbar_hint(window_, config_.skip_taskbar);
  gtk_window_set_keep_above(window_, config_.always_on_top);
  gtk_window_set_keep_below(window_, config_.always_on_bottom);
  gtk_window_set_accept_focus(window_, TRUE);
  gtk_window_set_focus_on_map(window_, config_.focus);
  gtk_window_set_position(window_, config_.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  paint_background(window_, config_.background);
  if (GdkPixbuf* icon = load_icon(icons, config_.icon)) {
    gtk_window_set_icon(window_, icon);
    // The window keeps its own reference to the icon, so the one from load_icon is dropped.
    g_object_unref(icon);
  } else {
    logging::logger("korvale::shell")->warn("the window icon {} is not built in", config_.icon);
  }
}

// Call once: a GtkWindow holds a single child.
void MainWindow::show(GtkWidget* content) {
  gtk_container_add(GTK_CONTAINER(window_), content);
  // GTK remembers both requests when they come before the window is shown and applies them as it
  // appears.
  if (config_.maximized)
    gtk_window_maximize(window_);
  if (config_.fullscreen)
    gtk_window_fullscreen(window_);
  // For a hidden start the content is marked visible but the window is not, so showing the window
  // later brings up both.
  if (!config_.visible) {
    gtk_widget_show(content);
    return;
  }
  gtk_widget_show_all(GTK_WIDGET(window_));
  if (config_.focus)
    gtk_window_present(window_);
}

Json MainWindow::size(bool outer) const {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
  // The frame extents include the window manager's decorations. Without a surface the outer size
  // is the same as the inner one.
  if (outer && surface != nullptr) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(surface, &frame);
    width = frame.width;
    height = frame.height;
  }
  return Json{{"width", width * scale}, {"height", height * scale}};
}

Json MainWindow::position(bool outer) const {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  // Both stay 0 until the window has a surface.
  int x = 0, y = 0;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
  // The origin is the top left corner of the surface itself, while the frame extents below start
  // at the decorations.
  if (surface != nullptr && !outer) {
    gdk_window_get_origin(surface, &x, &y);
  } else if (surface != nullptr) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(surface, &frame);
    x = frame.x;
    y = frame.y;
  }
  return Json{{"x", x * scale}, {"y", y * scale}};
}

// Leaves a window that may not be maximised as it is and returns null either way, so the result
// does not tell whether anything changed.
Json MainWindow::toggle_maximize() {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
  const bool maximized =
      surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  if (config_.maximizable && gtk_window_get_resizable(window_)) {
    if (maximized)
      gtk_window_unmaximize(window_);
    else
      gtk_window_maximize(window_);
  }
  return Json(nullptr);
}

Json MainWindow::run(bridge::WindowOperation operation) {
  using Op = bridge::WindowOperation;
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkWindow* surface = gtk_widget_get_window(widget);
  const int scale = gtk_widget_get_scale_factor(widget);
  const GdkWindowState state =
      surface != nullptr ? gdk_window_get_state(surface) : GdkWindowState{};
  // Tests the state read once above. Without a surface no bit is set, and the queries that use
  // this answer false.
  auto flag = [&](GdkWindowState bit) { return Json((state & bit) != 0); };
  GdkDisplay* display = gtk_widget_get_display(widget);

  switch (operation) {
    case Op::kList:
      // There is one window, so the list holds just its label.
      return Json::array({config_.label});
    case Op::kScaleFactor:
      return Json(static_cast<double>(scale));
    case Op::kInnerSize:
    case Op::kOuterSize:
      return size(operation == Op::kOuterSize);
    case Op::kInnerPosition:
    case Op::kOuterPosition:
      return position(operation == Op::kOuterPosition);
    case Op::kTitle:
      // GTK returns null for a window without a title, which is reported as an empty string.
      return Json(gtk_window_get_title(window_) != nullptr ? gtk_window_get_title(window_) : "");
    case Op::kTheme: {
      gboolean dark = FALSE;
      // g_object_get writes a gboolean, which is wider than a C++ bool, hence the type of dark.
      // This reads the preference for a dark theme, not the colours in use.
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
      return Json(dark ? "dark" : "light");
    }
    case Op::kCurrentMonitor:
      // The lookup needs a surface, so before the window is realised the answer is null.
      return surface != nullptr ? monitor_json(gdk_display_get_monitor_at_window(display, surface))
                                : Json(nullptr);
    case Op::kPrimaryMonitor:
      // GDK returns null when no monitor is marked as primary, and monitor_json passes that on.
      return monitor_json(gdk_display_get_primary_monitor(display));
    case Op::kAvailableMonitors: {
      Json monitors = Json::array();
      for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
        monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
      return monitors;
    }
    case Op::kCursorPosition: {
      int x = 0, y = 0;
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
      gdk_device_get_position(pointer, nullptr, &x, &y);
      // Scaled by the same factor as position(), so the two can be compared.
      return Json{{"x", x * scale}, {"y", y * scale}};
    }
    case Op::kIsFullscreen:
      return flag(GDK_WINDOW_STATE_FULLSCREEN);
    case Op::kIsMinimized:
      return flag(GDK_WINDOW_STATE_ICONIFIED);
    case Op::kIsMaximized:
      return flag(GDK_WINDOW_STATE_MAXIMIZED);
    case Op::kIsAlwaysOnTop:
      return flag(GDK_WINDOW_STATE_ABOVE);
    case Op::kIsAlwaysOnBottom:
      return flag(GDK_WINDOW_STATE_BELOW);
    case Op::kIsFocused:
      return Json(gtk_window_is_active(window_) != FALSE);
    case Op::kIsDecorated:
      return Json(gtk_window_get_decorated(window_) != FALSE);
    case Op::kIsResizable:
      return Json(gtk_window_get_resizable(window_) != FALSE);
    case Op::kIsMaximizable:
      // The same condition as in toggle_maximize(); keep them alike, or the page is told something
      // the toggle does not do.
      return Json(config_.maximizable && gtk_window_get_resizable(window_));
    case Op::kIsMinimizable:
      // The constructor passes this setting to no GTK call, so the configuration is the only
      // source.
      return Json(config_.minimizable);
    case Op::kIsClosable:
      return Json(gtk_window_get_deletable(window_) != FALSE);
    case Op::kIsVisible:
      return Json(gtk_widget_get_visible(widget) != FALSE);
    case Op::kIsEnabled:
      return Json(gtk_widget_get_sensitive(widget) != FALSE);
    case Op::kIsSkipTaskbar:
      return Json(gtk_window_get_skip_taskbar_hint(window_) != FALSE);
    case Op::kToggleMaximize:
      return toggle_maximize();
  }
  return Json(nullptr);  // not reached: the switch names every operation
}

}  // namespace korvale::shell
