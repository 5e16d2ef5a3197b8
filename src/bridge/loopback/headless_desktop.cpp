/*
 * Answers what needs a window with an error, and carries a run's port and token across a restart.
 * restart_process() answers at once and leaves a detached thread to set the variable and start the
 * program again. In the new run take_handed_over_run() reads the variable, removes it and accepts
 * only a well-formed value.
 */
#include "bridge/loopback/headless_desktop.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "bridge/facility_table.h"
#include "platform/platform.h"
#include "updater/install.h"

namespace korvale::bridge {
namespace {

CommandError unavailable(std::string_view what) {
  return CommandError::message(fmt::format("{} is not available in a browser", what));
}

}  // namespace

Result<Json> HeadlessDesktop::window_operation(WindowOperation operation) {
  return unavailable(facility_operation_name(operation));
}

Result<Json> HeadlessDesktop::webview_operation(WebviewOperation operation) {
  return unavailable(facility_operation_name(operation));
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
  // Looked up before the thread starts, so that this failure still reaches the caller.
  auto executable = updater::current_executable();
  if (!executable)
    return std::move(executable).error();
  // The browser tab outlives this process: answer it first, then run the program again, with
  // this run's token (set only now, so that no program started before sees it).
  std::thread([program = std::move(*executable), port = port_, token = token_] {
    // The thread has its own copies and does not touch the desktop, which may be gone by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (!token.empty())
      platform::set_environment(kHandedOverRunVariable, fmt::format("{}:{}", port, token));
    // The caller has its result already, so a failure can only be printed.
    const CommandError failure = updater::restart_process(program);
    std::fprintf(stderr, "cannot restart: %s\n", failure.text().c_str());
  }).detach();
  return {};
}

std::optional<HandedOverRun> take_handed_over_run() {
  const std::optional<std::string> text = platform::environment(kHandedOverRunVariable);
  // Removed before any check, so that a malformed value does not linger either.
  platform::set_environment(kHandedOverRunVariable, std::nullopt);
  if (!text)
    return std::nullopt;
  const size_t colon = text->find(':');
  if (colon == std::string::npos)
    return std::nullopt;
  HandedOverRun run{.port = 0, .token = text->substr(colon + 1)};
  const auto [end, error] = std::from_chars(text->data(), text->data() + colon, run.port);
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  // The number must end right at the colon: "80x:" stops at the x and is refused. The 32 digits
  // are random_token()'s 16 bytes in lowercase hex.
  if (error != std::errc() || end != text->data() + colon || run.port <= 0 || run.port > 65535 ||
      run.token.size() != 32 || !std::all_of(run.token.begin(), run.token.end(), hex))
    return std::nullopt;
  return run;
}

}  // namespace korvale::bridge
