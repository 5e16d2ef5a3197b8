/*
 * Serves facility calls for a page in a browser tab: events go on to the event sink, and requests
 * that need a window or the desktop are refused with an error. Only a restart does real work, on a
 * detached thread, after the caller has been told it succeeded.
 */
#include "facilities/headless_host.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "updater/install.h"

namespace korvale::facilities {
namespace {

CommandError unavailable(std::string_view what) {
  return CommandError::message(fmt::format("{} is not available in a browser", what));
}

}  // namespace

void HeadlessHost::deliver_event(std::optional<std::string_view> target, std::string_view event,
                                 const Json& payload) {
  // The page counts as the window "main"; events for other labels are dropped.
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
  auto executable = updater::current_executable();
  // Still on the caller's thread, so this failure can be returned.
  if (!executable)
    return std::move(executable).error();
  // The browser tab outlives this process: answer it first, then run the program again.
  std::thread([program = std::move(*executable)] {
    // Gives the answer time to leave. The lambda owns its path and doesn't use this object.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Returns only on failure, too late for the caller, hence standard error.
    const CommandError failure = updater::restart_process(program);
    std::fprintf(stderr, "cannot restart: %s\n", failure.text().c_str());
  }).detach();
  return {};
}

}  // namespace korvale::facilities
