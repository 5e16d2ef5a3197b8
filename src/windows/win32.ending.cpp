#include "windows/win32.ending.h"

#include <windows.h>

#include <spdlog/spdlog.h>

#include "app/logging.h"
#include "updater/install.h"
#include "windows/update_handover.h"
#include "windows/win32.message_box.h"
#include "windows/win32.program_folder.h"

namespace korvale::windows {

void end_launcher(const Ending& ending, const std::vector<std::string>& arguments,
                  const std::filesystem::path& data, std::unique_ptr<SingleInstance> instance,
                  const Result<std::filesystem::path>& executable) {
  // Before the instance goes: the update's setup waits for that to start the new version.
  if (ending.restart && updater::installer_started()) {
    if (auto kept = save_restart_arguments(restart_arguments_file(data), arguments); !kept) {
      logging::logger("korvale::windows")
          ->warn("the options are not kept across the update: {}", kept.error().text());
    }
  }
  spdlog::shutdown();
  // Gone before a restart, so that the new start is the first one.
  instance.reset();
  if (ending.restart && executable) {
    const CommandError failure = updater::restart_process(*executable);
    show_error_box("Korvale for Editor cannot start again: " + failure.text());
  }
  ExitProcess(static_cast<UINT>(ending.exit_code));
}

}  // namespace korvale::windows
