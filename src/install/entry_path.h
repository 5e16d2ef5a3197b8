// Where a package entry unpacks to: the rule that keeps every entry inside the target folder.
// Thread-safety: pure function.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace korvale {

// The path inside the target folder that an entry named `name` unpacks to, or nothing when the
// entry must be skipped. The name is read as a Windows path ("/" and "\" both separate): a NUL
// anywhere, a drive or other prefix, a leading root, or a ":" in any component (a drive or
// stream name, which Windows would resolve outside the folder) means nothing; "." changes
// nothing; ".." steps back one component and means nothing when it would leave the folder. The
// result is the remaining components, so it never names anything outside the folder (it is
// empty for the folder itself).
std::optional<std::filesystem::path> entry_relative_path(std::string_view name);

// The first component of `relative` (a path entry_relative_path() made) that Windows reserves for
// a device (is_windows_device_name(): "nul.js", "AUX", "com1.txt", also with trailing dots or
// spaces, in any letter case), as UTF-8 text; nothing when there is none. On Windows such an
// entry would be written to the device instead of a file, so a package holding one is refused on
// every platform: it could not be installed on Windows.
std::optional<std::string> windows_device_component(const std::filesystem::path& relative);

}  // namespace korvale
