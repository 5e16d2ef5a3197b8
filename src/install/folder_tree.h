// Replacing and removing an extension folder as a whole: the checks that come before, the swap
// that puts a freshly unpacked folder in place of the old one, and recursive removal.
// Thread-safety: stateless. Two calls for the same target at once are the caller's to prevent.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace korvale {

// The folder of one extension: `extensions` joined with `bundle_id` (UTF-8) as one component.
// REQUIRES: check_bundle_id(bundle_id) succeeded.
std::filesystem::path extension_folder(const std::filesystem::path& extensions,
                                       std::string_view bundle_id);

// Succeeds when nothing is at `target`, or a folder or a link that a removal or swap may take
// away. Anything else (a plain file) fails with the io text of "not a directory", because such
// an entry is never removed on an extension's behalf.
Result<void> check_replaceable_folder(const std::filesystem::path& target);

// Removes what is at `target`: a folder with everything in it, or a link itself (never what it
// points to). Nothing there is success; a plain file fails as in check_replaceable_folder().
Result<void> remove_folder_tree(const std::filesystem::path& target);

// Puts the folder `staged` in place of `target` (which may or may not exist): the new folder is
// first brought next to the target (renamed, or copied when the rename would cross volumes), the
// old one is renamed aside, the new one renamed in, and only then is the old one removed. On a
// failure before the new folder is in, the old one stays exactly as it was and what was brought
// over is removed. Whatever remains of `staged` afterwards is the caller's to remove.
// REQUIRES: check_replaceable_folder(target) succeeded and target's parent folder exists.
Result<void> swap_into_place(const std::filesystem::path& staged,
                             const std::filesystem::path& target);

}  // namespace korvale
