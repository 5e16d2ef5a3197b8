// Texts written in the single-byte code pages of Windows tools, turned into UTF-8: CP437, the OEM
// code page in which ZIP tools write entry names that are not flagged as UTF-8, and CP1252, the
// ANSI code page of Western Windows, in which signing tools percent-encode file names.
// Thread-safety: stateless.
#pragma once

#include <string>
#include <string_view>

namespace korvale {

// `bytes` read as CP437; every byte has a character, so nothing is lost.
std::string cp437_to_utf8(std::string_view bytes);

// `bytes` read as CP1252; its five unassigned bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the
// C1 control characters of the same number, as Windows converts them.
std::string cp1252_to_utf8(std::string_view bytes);

}  // namespace korvale
