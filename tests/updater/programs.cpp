/*
 * Builds distinct but valid programs from /bin/true, and throws when it cannot be read, so tests
 * fail early.
 */
#include "updater/programs.h"

#include <stdexcept>

#include "support/temp_dir.h"

namespace korvale::test {

std::string linux_program(std::string_view tag) {
  const std::string program = read_file("/bin/true");
  if (program.empty())
    throw std::runtime_error("/bin/true cannot be read");
  return program + std::string(tag);
}

}  // namespace korvale::test
