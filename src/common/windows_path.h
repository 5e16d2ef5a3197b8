// Joining of Windows path texts, as they come from the registry and the environment.
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace korvale {

// Joins `base` and `leaf` with one backslash, unless `base` is empty or already ends in a
// separator ("\" or "/"). An empty base yields `leaf` alone.
std::string windows_join(std::string_view base, std::string_view leaf);

}  // namespace korvale
