/*
 * Holds the fixed table that ties each facility operation's name to the permission it needs, the
 * argument whose address must be checked and the function that runs it. FacilityRouter finds a row
 * by name, makes the checks and calls the function. Window, webview and dialog rows share one
 * function per group, which reads the row's desktop value to learn what was asked. The tables are
 * constants, so the pointers and views handed out stay valid for the whole run.
 */
#include "bridge/facility_table.h"

#include <array>

namespace korvale::bridge {
namespace {

// Facilities that need no registration. FacilityRouter accepts a name only if its prefix is here
// or was registered at start-up, so the "dialog", "opener", "shell", "process" and "updater" rows
// below are reached only once those facilities are registered. "image", "menu", "path",
// "resources" and "tray" have no rows: a call to one of them is refused, or answered as not found
// if its name is granted.
constexpr auto kBuiltinFacilities = std::to_array<std::string_view>(
    {"app", "event", "image", "menu", "path", "resources", "tray", "webview", "window"});

// Each row gives the name, the permission, the address argument, the function and, where the
// function needs one, the desktop value. That value must be of the type the function takes out
// with std::get. A non-empty third column makes the router compare that argument with the
// allow-list, as for "url" and "path" here; an empty one means no such check. Names must be
// unique, because lookup stops at the first match.
constexpr auto kOperations = std::to_array<FacilityOperationEntry>({
    {"app.name", "app.name", "", &app_name_operation},
    {"app.version", "app.version", "", &app_version_operation},
    {"app.identifier", "app.identifier", "", &app_identifier_operation},
    {"app.package_kind", "app.package_kind", "", &app_package_kind_operation},
    {"app.shell_version", "app.shell_version", "", &app_shell_version_operation},
    {"app.supports_multiple_windows", "app.supports_multiple_windows", "",
     &app_supports_multiple_windows_operation},
    {"event.listen", "event.listen", "", &event_listen_operation},
    {"event.unlisten", "event.unlisten", "", &event_unlisten_operation},
    {"event.emit", "event.emit", "", &event_emit_operation},
    {"event.emit_to", "event.emit_to", "", &event_emit_to_operation},
    {"window.list", "window.list", "", &window_operation, WindowOperation::kList},
    {"window.current_monitor", "window.current_monitor", "", &window_operation,
     WindowOperation::kCurrentMonitor},
    {"window.primary_monitor", "window.primary_monitor", "", &window_operation,
     WindowOperation::kPrimaryMonitor},
    {"window.available_monitors", "window.available_monitors", "", &window_operation,
     WindowOperation::kAvailableMonitors},
    {"window.cursor_position", "window.cursor_position", "", &window_operation,
     WindowOperation::kCursorPosition},
    {"window.scale_factor", "window.scale_factor", "", &window_operation,
     WindowOperation::kScaleFactor},
    {"window.inner_position", "window.inner_position", "", &window_operation,
     WindowOperation::kInnerPosition},
    {"window.outer_position", "window.outer_position", "", &window_operation,
     WindowOperation::kOuterPosition},
    {"window.inner_size", "window.inner_size", "", &window_operation, WindowOperation::kInnerSize},
    {"window.outer_size", "window.outer_size", "", &window_operation, WindowOperation::kOuterSize},
    {"window.title", "window.title", "", &window_operation, WindowOperation::kTitle},
    {"window.theme", "window.theme", "", &window_operation, WindowOperation::kTheme},
    {"window.is_fullscreen", "window.is_fullscreen", "", &window_operation,
     WindowOperation::kIsFullscreen},
    {"window.is_minimized", "window.is_minimized", "", &window_operation,
     WindowOperation::kIsMinimized},
    {"window.is_maximized", "window.is_maximized", "", &window_operation,
     WindowOperation::kIsMaximized},
    {"window.is_focused", "window.is_focused", "", &window_operation, WindowOperation::kIsFocused},
    {"window.is_decorated", "window.is_decorated", "", &window_operation,
     WindowOperation::kIsDecorated},
    {"window.is_resizable", "window.is_resizable", "", &window_operation,
     WindowOperation::kIsResizable},
    {"window.is_maximizable", "window.is_maximizable", "", &window_operation,
     WindowOperation::kIsMaximizable},
    {"window.is_minimizable", "window.is_minimizable", "", &window_operation,
     WindowOperation::kIsMinimizable},
    {"window.is_closable", "window.is_closable", "", &window_operation,
     WindowOperation::kIsClosable},
    {"window.is_visible", "window.is_visible", "", &window_operation, WindowOperation::kIsVisible},
    {"window.is_enabled", "window.is_enabled", "", &window_operation, WindowOperation::kIsEnabled},
    {"window.is_always_on_top", "window.is_always_on_top", "", &window_operation,
     WindowOperation::kIsAlwaysOnTop},
    {"window.is_always_on_bottom", "window.is_always_on_bottom", "", &window_operation,
     WindowOperation::kIsAlwaysOnBottom},
    {"window.is_skip_taskbar", "window.is_skip_taskbar", "", &window_operation,
     WindowOperation::kIsSkipTaskbar},
    {"window.toggle_maximize", "window.toggle_maximize", "", &window_operation,
     WindowOperation::kToggleMaximize},
    {"webview.list", "webview.list", "", &webview_operation, WebviewOperation::kList},
    {"webview.position", "webview.position", "", &webview_operation, WebviewOperation::kPosition},
    {"webview.size", "webview.size", "", &webview_operation, WebviewOperation::kSize},
    {"webview.toggle_devtools", "webview.toggle_devtools", "", &webview_operation,
     WebviewOperation::kToggleDevtools},
    // One permission serves the three kinds of message dialog.
    {"dialog.message", "dialog.message", "", &dialog_operation, DialogKind::kMessage},
    {"dialog.ask", "dialog.message", "", &dialog_operation, DialogKind::kAsk},
    {"dialog.confirm", "dialog.message", "", &dialog_operation, DialogKind::kConfirm},
    {"opener.open_url", "opener.open_url", "url", &open_url_operation},
    {"opener.reveal_item_in_dir", "opener.reveal_item_in_dir", "", &reveal_item_operation},
    {"shell.open", "shell.open", "path", &shell_open_operation},
    {"process.exit", "process.exit", "", &process_exit_operation},
    {"process.restart", "process.restart", "", &process_restart_operation},
    {"updater.check", "updater.check", "", &updater_check_operation},
    {"updater.download_and_install", "updater.download_and_install", "",
     &updater_download_and_install_operation},
});

}  // namespace

std::span<const FacilityOperationEntry> facility_operations() {
  return kOperations;
}

// Scans the rows in order, so they need no sorting and can stay grouped by facility. A null result
// makes the router check the call under its own name.
const FacilityOperationEntry* find_facility_operation(std::string_view name) {
  for (const FacilityOperationEntry& entry : kOperations) {
    if (entry.name == name)
      return &entry;
  }
  return nullptr;
}

// Goes the other way, from a desktop value to the name of the row that carries it, and gives an
// empty view when no row does.
std::string_view facility_operation_name(DesktopOperation operation) {
  for (const FacilityOperationEntry& entry : kOperations) {
    // The comparison covers the type as well as the value, so WindowOperation::kList finds
    // "window.list" and WebviewOperation::kList finds "webview.list", although both are the first
    // of their enum.
    if (entry.desktop == operation)
      return entry.name;
  }
  return {};
}

// Covers the built-in names only; FacilityRouter keeps the registered ones itself.
std::span<const std::string_view> builtin_facilities() {
  return kBuiltinFacilities;
}

}  // namespace korvale::bridge
