// Text helpers shared by the core: UTF-8 checks and the conversions between UTF-8 and UTF-16
// (the only ones in the program).
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvale {

// Returns true iff `bytes` is well-formed UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(std::string_view bytes);

// Returns `bytes` with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Returns true iff the code point `c` must not reach a terminal, a log or a file name as it is: a
// C0 or C1 control character or DEL (a terminal obeys them as commands), or a bidirectional
// embedding, override or isolate (U+202A–U+202E, U+2066–U+2069), which reorder the text around
// it.
bool is_unsafe_code_point(char32_t c);

// Returns true iff the UTF-8 text `text` holds an unsafe code point (is_unsafe_code_point()).
bool has_unsafe_code_point(std::string_view text);

// `text` as it may be shown to people: every ill-formed UTF-8 sequence becomes U+FFFD and every
// unsafe code point the escape "\uXXXX" (its hexadecimal number), so what is shown is what the
// text holds, and nothing in it acts on the terminal.
std::string printable_text(std::string_view text);

// Converts UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view units);

// Decodes the UTF-8 sequence at bytes[pos] and moves `pos` past it; an ill-formed sequence
// becomes U+FFFD. REQUIRES: pos < bytes.size().
char32_t next_code_point(std::string_view bytes, size_t& pos);

// Appends `cp` to `out` in UTF-8.
void append_utf8(std::string& out, char32_t cp);

// Appends `cp` to `out` as one UTF-16 code unit or a surrogate pair.
void append_utf16(std::u16string& out, char32_t cp);

// Converts UTF-8 to UTF-16 code units; each ill-formed sequence becomes U+FFFD.
std::u16string utf8_to_utf16_lossy(std::string_view bytes);

// Converts UTF-8 to UTF-16 code units; nothing when `bytes` is not well-formed UTF-8.
std::optional<std::u16string> utf8_to_utf16(std::string_view bytes);

// Returns true iff `units` holds no unpaired surrogate.
bool is_valid_utf16(std::u16string_view units);

// A size as people read it, in binary units with at most one decimal: "512 bytes", "300 KiB",
// "1.5 GiB".
std::string byte_size_text(std::uint64_t bytes);

// The text of a path as shown to the page: invalid sequences become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// A relative path as text with "/" between its names, whatever the system's separator.
std::string generic_path_text(const std::filesystem::path& relative);

// The path that the UTF-8 text `text` names. (On Windows std::filesystem reads a plain char text
// in the system code page, which cannot spell every name.)
std::filesystem::path utf8_path(std::string_view text);

}  // namespace korvale
