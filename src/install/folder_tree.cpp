#include "install/folder_tree.h"

#include <string>
#include <system_error>

#include <fmt/format.h>

#include "common/text.h"
#include "common/warnings.h"
#include "install/folder_in_use.h"
#include "platform/file_tree.h"
#include "platform/platform.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kIncomingPrefix = ".korvale-new-";
constexpr std::string_view kOutgoingPrefix = ".korvale-old-";
constexpr std::string_view kDiscardedPrefix = ".korvale-trash-";
// Discarded copies of one folder are numbered; this many are tried before giving up.
constexpr int kDiscardedSlots = 1000;

CommandError not_a_directory() {
  return platform::io_error(std::make_error_code(std::errc::not_a_directory));
}

fs::path component(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

// A name beside `target` for one step of the swap. A leading dot and the launcher's name keep it
// apart from any extension's own folder.
fs::path sibling(const fs::path& target, std::string_view prefix) {
  fs::path name = component(prefix);
  name += target.filename();
  return target.parent_path() / name;
}

fs::path discarded_slot(const fs::path& target, int number) {
  return sibling(target, fmt::format("{}{}-", kDiscardedPrefix, number));
}

platform::FileKind kind_of(const fs::path& path) {
  std::error_code ignored;
  return platform::file_kind(path, ignored);
}

bool exists_here(const fs::path& path) {
  return kind_of(path) != platform::FileKind::kMissing;
}

// A folder, or a link, that a swap may have put where it is.
bool is_folder_or_link(const fs::path& path) {
  const platform::FileKind kind = kind_of(path);
  return kind == platform::FileKind::kFolder || kind == platform::FileKind::kLink;
}

void remove_quietly(const fs::path& path) {
  (void)platform::remove_tree(path);
}

// Brings `staged` to `destination`: a rename, or a copy and removal when the rename would cross
// volumes. On failure nothing is left at `destination`.
Result<void> move_folder(const fs::path& staged, const fs::path& destination) {
  std::error_code error;
  fs::rename(staged, destination, error);
  if (!error)
    return {};
  if (error != std::errc::cross_device_link)
    return platform::io_error(error);
  fs::copy(staged, destination, fs::copy_options::recursive, error);
  if (error) {
    remove_quietly(destination);
    return platform::io_error(error);
  }
  remove_quietly(staged);
  return {};  // a staged copy left behind is only clutter; the caller cleans the staging area
}

// Removes the helper `helper` of `target`, if any. One that cannot be removed (a file in use, a
// folder without write permission) is renamed to a free discarded slot, so that its own name is
// free for the next swap and an old copy, partly removed, is never taken for a whole one; the
// failure is written as a warning, as it fails nothing.
void discard(const fs::path& helper, const fs::path& target) {
  // A plain file of that name is nothing the launcher made; it stays, and a swap then fails.
  if (!exists_here(helper) || !check_replaceable_folder(helper))
    return;
  auto removed = remove_folder_tree(helper);
  if (removed)
    return;
  std::string outcome = "it stays there";
  for (int number = 1; number <= kDiscardedSlots; ++number) {
    const fs::path slot = discarded_slot(target, number);
    if (exists_here(slot))
      continue;
    if (!platform::rename_entry(helper, slot))
      outcome = fmt::format("it is left as {} and removed later", path_text(slot.filename()));
    break;
  }
  warn(fmt::format("could not remove {}: {}; {}", path_text(helper), removed.error().text(),
                   outcome));
}

// Clears the way for the new copy of `target`: a folder is renamed to `outgoing`, to be removed
// once the new copy is in; a link is removed (as a link) at once, since renaming a link is not
// safe everywhere (Wine renames the folder it points to). Nothing there is nothing to do.
Result<void> put_old_aside(const fs::path& target, const fs::path& outgoing) {
  switch (kind_of(target)) {
    case platform::FileKind::kLink:
      return remove_link(target);
    case platform::FileKind::kFolder:
      if (auto error = platform::rename_entry(target, outgoing)) {
        if (platform::is_in_use_error(error))
          return folder_in_use_error(target, error);
        return platform::io_error(error);
      }
      return {};
    default:
      return {};
  }
}

// Removes the discarded copies of `target` that can be removed now.
void remove_discarded(const fs::path& target) {
  std::error_code error;
  for (fs::directory_iterator it(target.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    const auto helper = parse_swap_helper(path_text(it->path().filename()));
    if (!helper || helper->role != SwapHelper::Role::kDiscarded ||
        helper->target_name != path_text(target.filename()) ||
        !check_replaceable_folder(it->path()))
      continue;
    if (auto removed = remove_folder_tree(it->path()); !removed) {
      warn(fmt::format("could not remove {}: {}; it is removed later", path_text(it->path()),
                       removed.error().text()));
    }
  }
}

}  // namespace

fs::path extension_folder(const fs::path& extensions, std::string_view bundle_id) {
  return extensions / component(bundle_id);
}

Result<void> check_replaceable_folder(const fs::path& target) {
  std::error_code error;
  const platform::FileKind kind = platform::file_kind(target, error);
  if (error)
    return platform::io_error(error);
  if (kind == platform::FileKind::kOther)
    return not_a_directory();
  return {};
}

Result<void> remove_folder_tree(const fs::path& target) {
  if (auto checked = check_replaceable_folder(target); !checked)
    return checked;
  if (kind_of(target) == platform::FileKind::kLink)
    return remove_link(target);
  if (auto error = platform::remove_tree(target))
    return platform::io_error(error);
  return {};
}

Result<void> remove_link(const fs::path& link) {
  auto error = platform::remove_link(link);
  if (!error)
    return {};
  return CommandError::io(
      fmt::format("could not remove the link {} (what it links to is left as it "
                  "is): {}",
                  path_text(link), platform::io_error(error).detail()));
}

std::optional<SwapHelper> parse_swap_helper(std::string_view name) {
  const auto with_prefix = [&](std::string_view prefix, SwapHelper::Role role) {
    std::optional<SwapHelper> helper;
    if (name.starts_with(prefix) && name.size() > prefix.size())
      helper = SwapHelper{role, std::string(name.substr(prefix.size()))};
    return helper;
  };
  if (auto incoming = with_prefix(kIncomingPrefix, SwapHelper::Role::kIncoming))
    return incoming;
  if (auto outgoing = with_prefix(kOutgoingPrefix, SwapHelper::Role::kOutgoing))
    return outgoing;
  auto discarded = with_prefix(kDiscardedPrefix, SwapHelper::Role::kDiscarded);
  if (!discarded)
    return std::nullopt;
  // "<number>-<name>"
  const std::string& rest = discarded->target_name;
  const size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size() ||
      rest.find_first_not_of("0123456789") != dash)
    return std::nullopt;
  discarded->target_name = rest.substr(dash + 1);
  return discarded;
}

Result<void> settle_swap(const fs::path& target) {
  const fs::path incoming = sibling(target, kIncomingPrefix);
  const fs::path outgoing = sibling(target, kOutgoingPrefix);
  // The swap stopped between its two renames only when the new copy is still beside the old one:
  // the old copy is then the extension as it was. Without the new copy the swap had finished (its
  // last step renames the new copy in), and an old copy left over is one that could not be
  // removed: when the extension is missing now, it was removed after the swap, and stays removed.
  if (!exists_here(target) && is_folder_or_link(outgoing) && is_folder_or_link(incoming)) {
    if (auto error = platform::rename_entry(outgoing, target))
      return platform::io_error(error);
    warn(fmt::format("put back {}, which an interrupted install had set aside", path_text(target)));
  }
  discard(incoming, target);
  discard(outgoing, target);
  remove_discarded(target);
  return {};
}

Result<void> swap_into_place(const fs::path& staged, const fs::path& target) {
  if (auto settled = settle_swap(target); !settled)
    return settled;
  const fs::path incoming = sibling(target, kIncomingPrefix);
  const fs::path outgoing = sibling(target, kOutgoingPrefix);
  if (auto moved = move_folder(staged, incoming); !moved)
    return moved;

  if (auto aside = put_old_aside(target, outgoing); !aside) {
    remove_quietly(incoming);
    return aside;
  }
  if (auto error = platform::rename_entry(incoming, target)) {
    // The new copy stays beside an old one that cannot be put back, so that the next settle_swap()
    // still knows the old one for the extension itself and puts it back then.
    if (!exists_here(outgoing) || !platform::rename_entry(outgoing, target))
      remove_quietly(incoming);
    return platform::io_error(error);
  }
  // The new folder is in: the install has succeeded, and the old copy is only clutter now.
  discard(outgoing, target);
  return {};
}

}  // namespace korvale
