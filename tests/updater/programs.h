// Programs for update tests: a real executable of this computer with a tag of the test's own
// appended (an ELF file stays a valid program with data after it), so that versions can be told
// apart by their bytes.
#pragma once

#include <string>
#include <string_view>

namespace korvale::test {

// The bytes of /bin/true followed by `tag`.
std::string linux_program(std::string_view tag);

}  // namespace korvale::test
