// What the command line asks of the console it writes to.
// Thread-safety: every function may be called from any thread.
#pragma once

#include <cstdio>
#include <optional>

namespace korvale::cli {

// True when `stream` (stdout or stderr) is an interactive terminal rather than a file or pipe.
bool is_terminal(std::FILE* stream);

// The width in columns of the terminal behind `stream`, or nothing when it cannot be told.
std::optional<int> terminal_columns(std::FILE* stream);

}  // namespace korvale::cli
