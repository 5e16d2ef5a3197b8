// Replacing and removing an extension folder as a whole: the checks that come before, the swap
// that puts a freshly unpacked folder in place of the old one, finishing a swap that was
// interrupted, and recursive removal.
// A swap of the folder <name> works with folders beside it: ".korvale-new-<name>" (the new
// contents on their way in), ".korvale-old-<name>" (the previous contents, put aside until the
// new ones are in) and ".korvale-trash-<n>-<name>" (an old copy that could not be removed yet).
// Thread-safety: stateless. Two calls for the same target at once are the caller's to prevent.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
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
// points to, and never what a link inside the folder points to). Nothing there is success; a plain
// file fails as in check_replaceable_folder().
Result<void> remove_folder_tree(const std::filesystem::path& target);

// Removes the link `link` itself, never what it points to. Fails with an io error that names the
// link and says that what it links to is left as it is.
Result<void> remove_link(const std::filesystem::path& link);

// What a name in an extensions folder is to the swap: one of its helper folders (see the top of
// this file) and the name of the extension folder it belongs to.
struct SwapHelper {
  enum class Role { kIncoming, kOutgoing, kDiscarded };
  Role role;
  std::string target_name;
};

// The helper that the folder name `name` denotes, or nothing for any other name.
std::optional<SwapHelper> parse_swap_helper(std::string_view name);

// Finishes or rolls back a swap of `target` that was interrupted (the program ended between its
// steps): when `target` is missing but both its old and its new copy are beside it (the swap
// stopped between its two renames), the old copy is renamed back. An old copy without a new one
// is what a finished swap could not remove, and is never put back: the extension may have been
// removed since. Then the new copy (never in place yet), the old copy and discarded copies of
// `target` are removed. A helper that cannot be removed is renamed to a discarded copy, and that
// failure is written as a warning; only a failure to put the old copy back fails, with an io error,
// and leaves everything as it was. REQUIRES: target's parent folder exists.
Result<void> settle_swap(const std::filesystem::path& target);

// Puts the folder `staged` in place of `target` (which may or may not exist): what an earlier
// swap left is settled first (settle_swap()), the new folder is brought next to the target
// (renamed, or copied when the rename would cross volumes), the old one is renamed aside (a link
// in its place is removed as a link instead, never followed), the new one renamed in, and only
// then is the old one removed. When the old folder cannot be renamed because another program
// holds a file in it, the error says which Adobe host to close (folder_in_use_error()). On a
// failure before the new folder is in, the old one stays exactly as it was and what was brought
// over is removed. Once the new folder is in the swap has succeeded: an old copy that cannot be
// removed is written as a warning and left as a discarded copy, which the next settle_swap() of the
// target removes. Whatever remains of `staged` afterwards is the caller's to remove. REQUIRES:
// check_replaceable_folder(target) succeeded and target's parent folder exists.
Result<void> swap_into_place(const std::filesystem::path& staged,
                             const std::filesystem::path& target);

}  // namespace korvale
