/*
 * Stands in for the desktop where the page runs in a browser. Events still travel to the page
 * through the sink events_, while requests that need a native window, dialog or process come back
 * as errors worded by one helper, so callers take their ordinary failure path.
 */
#include "shell/headless_host.h"

#include <fmt/format.h>

namespace korvale::shell {
namespace {

CommandError unavailable(std::string_view what) {
  return CommandError::message(fmt::format("{} is not available in a browser", what));
}

}  // namespace

void HeadlessHost::deliver_event(std::optional<std::string_view> target, std::string_view event,
                                 const Json& payload) {
  // No target means a broadcast. An event aimed at a label other than "main" is dropped silently.
  if (!target || *target == "main")
    events_.emit(event, payload);
}

Result<Json> HeadlessHost::window_query(std::string_view operation) {
  return unavailable(fmt::format("window.{}", operation));
}

Result<Json> HeadlessHost::webview_query(std::string_view operation) {
  return unavailable(fmt::format("webview.{}", operation));
}

void HeadlessHost::show_dialog(DialogRequest, Responder responder) {
  // Answering at once settles the call; the request itself is not looked at.
  responder.respond(unavailable("a native dialog"));
}

Result<void> HeadlessHost::open_with_system(std::string_view) {
  return unavailable("opening with the system");
}

Result<void> HeadlessHost::reveal_in_folder(std::string_view) {
  return unavailable("revealing a file");
}

Result<void> HeadlessHost::exit_process(int) {
  return unavailable("process.exit");
}

Result<void> HeadlessHost::restart_process() {
  return unavailable("process.restart");
}

}  // namespace korvale::shell
