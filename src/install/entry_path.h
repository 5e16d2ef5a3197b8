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

}  // namespace korvale
