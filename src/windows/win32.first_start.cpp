/*
 * Settles whether this start runs the launcher by trying three things in order: being first,
 * reaching the running launcher, taking its place. The result carries either the held instance or
 * null with an exit status, 0 when the running launcher answered and 1 after an error box.
 */
#include "windows/win32.first_start.h"

#include <fmt/format.h>

#include "app/logging.h"
#include "platform/win32/win32_text.h"
#include "windows/win32.message_box.h"

namespace korvale::windows {

std::string cannot_tell_text(std::string_view reason) {
  return fmt::format(
      "Korvale for Editor cannot tell whether it is already running, so it did not start: {}\n\n"
      "Sign out of Windows and in again, then start Korvale for Editor.",
      reason);
}

std::string not_answering_text() {
  return "Korvale for Editor seems to be running already but does not answer, so it did not "
         "start again.\n\nEnd KorvaleLauncher.exe in Task Manager, or sign out of Windows and in "
         "again, then start Korvale for Editor.";
}

FirstStart claim_first_start(std::wstring_view program, DWORD reach_ms) {
  auto log = logging::logger("korvale::windows");
  auto name = instance_mutex_name(program);
  // A name that could not be made becomes a failed claim, so the check below handles both
  // failures, and past it the name surely holds a value, which the last log line relies on.
  auto claimed = name ? SingleInstance::claim(*name)
                      : Result<std::unique_ptr<SingleInstance>>(std::move(name).error());
  if (!claimed) {
    log->error("cannot tell whether the launcher already runs: {}", claimed.error().text());
    show_error_box(cannot_tell_text(claimed.error().detail()));
    return {nullptr, 1};
  }
  std::unique_ptr<SingleInstance> instance = std::move(*claimed);
  if (instance->is_first())
    return {std::move(instance), 0};
  if (instance->notify_first(reach_ms))
    return {nullptr, 0};
  // The running launcher did not answer: it may be ending. Run in its place once it has.
  if (instance->take_over(reach_ms))
    return {std::move(instance), 0};
  log->error("the instance {} is held but nothing answers for it", platform::win32::to_utf8(*name));
  show_error_box(not_answering_text());
  return {nullptr, 1};
}

}  // namespace korvale::windows
