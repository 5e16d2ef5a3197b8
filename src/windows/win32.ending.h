// How the launcher ends once its window has closed: with the exit code the page asked for, or by
// starting the program again (after an update, with the options this start had).
// Thread-safety: the main thread calls it, once.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "windows/win32.desktop.h"
#include "windows/win32.single_instance.h"

namespace korvale::windows {

// Ends the process as `ending` says. `arguments` are this start's options, kept across an update
// in `data`; `instance` is released before a restart, so that the new start is the first one.
// The core's objects are not taken apart: a dialog may still hold a call of the stopped bridge.
[[noreturn]] void end_launcher(const Ending& ending, const std::vector<std::string>& arguments,
                               const std::filesystem::path& data,
                               std::unique_ptr<SingleInstance> instance,
                               const Result<std::filesystem::path>& executable);

}  // namespace korvale::windows
