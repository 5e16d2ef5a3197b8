// Joining of Windows path texts, as they come from the registry and the environment.
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace korvale {

// Joins `base` and `leaf` with one backslash, unless `base` is empty or already ends in a
// separator ("\" or "/"). An empty base yields `leaf` alone.
std::string windows_join(std::string_view base, std::string_view leaf);

// Returns true iff Windows reads the file name `name` as a device rather than a file: CON, PRN,
// AUX, NUL, CONIN$, CONOUT$, COM0-COM9 and LPT0-LPT9 (also with the superscript digits 1-3), in
// any letter case, alone or followed by an extension ("NUL.txt") or by spaces before it.
bool is_windows_device_name(std::string_view name);

}  // namespace korvale
