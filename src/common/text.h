// Text helpers shared by the core: UTF-8 checks and lossy conversions.
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvale {

// Returns true iff `bytes` is well-formed UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(std::string_view bytes);

// Returns `bytes` with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Converts UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view units);

// Returns true iff `units` holds no unpaired surrogate.
bool is_valid_utf16(std::u16string_view units);

// A size as people read it, in binary units with at most one decimal: "512 bytes", "300 KiB",
// "1.5 GiB".
std::string byte_size_text(std::uint64_t bytes);

// The text of a path as shown to the page: invalid sequences become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The path that the UTF-8 text `text` names. (On Windows std::filesystem reads a plain char text
// in the system code page, which cannot spell every name.)
std::filesystem::path utf8_path(std::string_view text);

}  // namespace korvale
