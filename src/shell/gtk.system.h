// What the shell asks of the system: open an address with its default handler, show a file in
// the file manager, end the process, or start the program again in its place.
// Thread-safety: main thread only.
#pragma once

#include <string_view>

#include "common/result.h"

namespace korvale::shell {

// Opens `uri` (an address, or an absolute path) with the system's default handler.
Result<void> open_with_default_handler(std::string_view uri);

// Opens the folder that holds `path` in the file manager.
Result<void> reveal_in_file_manager(std::string_view path);

// Flushes the log and ends the process with `code`, without tearing anything down: background
// tasks are not waited for.
[[noreturn]] void end_process(int code);

// Replaces the process with a fresh start of the same program with the same arguments. Returns
// only when that cannot be done.
Result<void> restart_program();

}  // namespace korvale::shell
