// What a launcher that updates itself hands to the version that the update's setup starts. The
// setup starts the new program without the options the old one was started with (a studio's own
// catalogue and update feed, say), so the old one keeps its arguments in a file just before it
// ends, and the new one, started with --after-update, takes them from there. The new one also
// removes the setup that the update downloaded, once that setup has ended.
// Thread-safety: every function may be called from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace korvale::windows {

// The switch the update's setup starts the new program with.
inline constexpr std::string_view kAfterUpdateFlag = "--after-update";

// Removes every `flag` from `arguments`; true when there was one.
bool take_flag(std::vector<std::string>& arguments, std::string_view flag);

// Keeps `arguments` in `file` for the start that follows the update.
Result<void> save_restart_arguments(const std::filesystem::path& file,
                                    const std::vector<std::string>& arguments);

// The arguments kept in `file` when `given` is empty (a start by the setup carries none of its
// own), else `given`. The file is removed either way: it serves one start.
std::vector<std::string> take_restart_arguments(const std::filesystem::path& file,
                                                std::vector<std::string> given);

// Removes `folder` (the downloaded update setups), retrying on a thread of its own while a file
// in it is still in use (the setup that started this program may still be ending).
void remove_update_downloads(std::filesystem::path folder);

}  // namespace korvale::windows
