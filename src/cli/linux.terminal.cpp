/*
 * Asks the system whether a stream is a terminal and how wide it is; a failed query or zero width
 * gives nothing.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/terminal.h"

namespace korvale::cli {

bool is_terminal(std::FILE* stream) {
  return isatty(fileno(stream)) == 1;
}

std::optional<int> terminal_columns(std::FILE* stream) {
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
    return std::nullopt;
  return static_cast<int>(size.ws_col);
}

}  // namespace korvale::cli
