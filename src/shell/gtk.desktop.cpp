/*
 * Forwards the desktop operations to the attached window and web view, or to the shell's dialog
 * and system functions, with no logic of its own.
 */
#include "shell/gtk.desktop.h"

#include "shell/gtk.dialogs.h"
#include "shell/gtk.system.h"

namespace korvale::shell {

// window_ is null until attach() sets it.
Result<Json> GtkDesktop::window_operation(bridge::WindowOperation operation) {
  return window_->run(operation);
}

Result<Json> GtkDesktop::webview_operation(bridge::WebviewOperation operation) {
  return page_->run(operation);
}

void GtkDesktop::show_dialog(bridge::DialogRequest request, Responder responder) {
  show_message_dialog(window_->gtk(), std::move(request), std::move(responder));
}

Result<void> GtkDesktop::open_with_system(std::string_view uri) {
  return open_with_default_handler(uri);
}

Result<void> GtkDesktop::reveal_in_folder(std::string_view path) {
  return reveal_in_file_manager(path);
}

// end_process does not return, so there is no result to build.
Result<void> GtkDesktop::exit_process(int code) {
  end_process(code);
}

Result<void> GtkDesktop::restart_process() {
  return restart_program();
}

}  // namespace korvale::shell
