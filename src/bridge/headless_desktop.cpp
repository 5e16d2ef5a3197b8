/*
 * Refuses whatever needs a window, a dialog or the system with an error worded by one shared
 * helper, and carries out only a restart, which reports success at once and does its work on a
 * detached thread.
 */
#include "bridge/headless_desktop.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "updater/install.h"

namespace korvale::bridge {
namespace {

CommandError unavailable(std::string_view what) {
  return CommandError::message(fmt::format("{} is not available in a browser", what));
}

}  // namespace

// The row's name is put back together for the message: "inner_size" gives "window.inner_size is
// not available in a browser".
Result<Json> HeadlessDesktop::window_query(std::string_view operation) {
  return unavailable(fmt::format("window.{}", operation));
}

Result<Json> HeadlessDesktop::webview_query(std::string_view operation) {
  return unavailable(fmt::format("webview.{}", operation));
}

void HeadlessDesktop::show_dialog(DialogRequest, Responder responder) {
  responder.respond(unavailable("a native dialog"));
}

Result<void> HeadlessDesktop::open_with_system(std::string_view) {
  return unavailable("opening with the system");
}

Result<void> HeadlessDesktop::reveal_in_folder(std::string_view) {
  return unavailable("revealing a file");
}

Result<void> HeadlessDesktop::exit_process(int) {
  return unavailable("process.exit");
}

Result<void> HeadlessDesktop::restart_process() {
  // Looked up before the thread starts, so that a failure here still reaches the caller as the
  // answer.
  auto executable = updater::current_executable();
  if (!executable)
    return std::move(executable).error();
  // The browser tab outlives this process: answer it first, then run the program again.
  std::thread([program = std::move(*executable)] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The caller has already been answered by now, so stderr is where a failure can be told.
    const CommandError failure = updater::restart_process(program);
    std::fprintf(stderr, "cannot restart: %s\n", failure.text().c_str());
  }).detach();
  return {};
}

}  // namespace korvale::bridge
