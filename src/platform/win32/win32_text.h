// Conversions between the core's UTF-8 texts and the UTF-16 texts of the Windows API, and the
// quoting of a command line's arguments.
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvale::platform::win32 {

// `utf8` as UTF-16; nothing when it is not well-formed UTF-8 (a name or path that cannot be
// spelled in UTF-16 names nothing on Windows).
std::optional<std::wstring> to_wide(std::string_view utf8);

// `wide` as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::wstring_view wide);

// One argument quoted so that CommandLineToArgvW and the C runtime read it back unchanged.
std::wstring quote_argument(std::wstring_view argument);

// A command line of `arguments` (the program first), each quoted, separated by blanks.
std::wstring command_line(const std::vector<std::wstring>& arguments);

}  // namespace korvale::platform::win32
