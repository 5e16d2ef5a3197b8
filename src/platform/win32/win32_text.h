// Conversions between the core's UTF-8 texts and the UTF-16 texts of the Windows API.
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvale::platform::win32 {

// `utf8` as UTF-16; nothing when it is not well-formed UTF-8 (a name or path that cannot be
// spelled in UTF-16 names nothing on Windows).
std::optional<std::wstring> to_wide(std::string_view utf8);

// `wide` as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::wstring_view wide);

}  // namespace korvale::platform::win32
