#include "bridge/facility_table.h"

#include <array>

namespace korvale::bridge {
namespace {

constexpr auto kBuiltinFacilities = std::to_array<std::string_view>(
    {"app", "event", "image", "menu", "path", "resources", "tray", "webview", "window"});

constexpr auto kOperations = std::to_array<FacilityOperationEntry>({
    {"app.name", "app.name", "", &app_operation},
    {"app.version", "app.version", "", &app_operation},
    {"app.identifier", "app.identifier", "", &app_operation},
    {"app.package_kind", "app.package_kind", "", &app_operation},
    {"app.shell_version", "app.shell_version", "", &app_operation},
    {"app.supports_multiple_windows", "app.supports_multiple_windows", "", &app_operation},
    {"event.listen", "event.listen", "", &event_listen_operation},
    {"event.unlisten", "event.unlisten", "", &event_unlisten_operation},
    {"event.emit", "event.emit", "", &event_emit_operation},
    {"event.emit_to", "event.emit_to", "", &event_emit_to_operation},
    {"window.list", "window.list", "", &window_query_operation},
    {"window.current_monitor", "window.current_monitor", "", &window_query_operation},
    {"window.primary_monitor", "window.primary_monitor", "", &window_query_operation},
    {"window.available_monitors", "window.available_monitors", "", &window_query_operation},
    {"window.cursor_position", "window.cursor_position", "", &window_query_operation},
    {"window.scale_factor", "window.scale_factor", "", &window_query_operation},
    {"window.inner_position", "window.inner_position", "", &window_query_operation},
    {"window.outer_position", "window.outer_position", "", &window_query_operation},
    {"window.inner_size", "window.inner_size", "", &window_query_operation},
    {"window.outer_size", "window.outer_size", "", &window_query_operation},
    {"window.title", "window.title", "", &window_query_operation},
    {"window.theme", "window.theme", "", &window_query_operation},
    {"window.is_fullscreen", "window.is_fullscreen", "", &window_query_operation},
    {"window.is_minimized", "window.is_minimized", "", &window_query_operation},
    {"window.is_maximized", "window.is_maximized", "", &window_query_operation},
    {"window.is_focused", "window.is_focused", "", &window_query_operation},
    {"window.is_decorated", "window.is_decorated", "", &window_query_operation},
    {"window.is_resizable", "window.is_resizable", "", &window_query_operation},
    {"window.is_maximizable", "window.is_maximizable", "", &window_query_operation},
    {"window.is_minimizable", "window.is_minimizable", "", &window_query_operation},
    {"window.is_closable", "window.is_closable", "", &window_query_operation},
    {"window.is_visible", "window.is_visible", "", &window_query_operation},
    {"window.is_enabled", "window.is_enabled", "", &window_query_operation},
    {"window.is_always_on_top", "window.is_always_on_top", "", &window_query_operation},
    {"window.is_always_on_bottom", "window.is_always_on_bottom", "", &window_query_operation},
    {"window.is_skip_taskbar", "window.is_skip_taskbar", "", &window_query_operation},
    {"window.toggle_maximize", "window.toggle_maximize", "", &window_query_operation},
    {"webview.list", "webview.list", "", &webview_query_operation},
    {"webview.position", "webview.position", "", &webview_query_operation},
    {"webview.size", "webview.size", "", &webview_query_operation},
    {"webview.toggle_devtools", "webview.toggle_devtools", "", &webview_query_operation},
    // One permission serves the three kinds of message dialog.
    {"dialog.message", "dialog.message", "", &dialog_operation},
    {"dialog.ask", "dialog.message", "", &dialog_operation},
    {"dialog.confirm", "dialog.message", "", &dialog_operation},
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

const FacilityOperationEntry* find_facility_operation(std::string_view name) {
  for (const FacilityOperationEntry& entry : kOperations) {
    if (entry.name == name)
      return &entry;
  }
  return nullptr;
}

std::span<const std::string_view> builtin_facilities() {
  return kBuiltinFacilities;
}

}  // namespace korvale::bridge
