#include "install/folder_tree.h"

#include <string>
#include <system_error>

#include <fmt/format.h>

#include "common/text.h"
#include "common/warnings.h"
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

bool exists_here(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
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
    std::error_code ignored;
    fs::remove_all(destination, ignored);
    return platform::io_error(error);
  }
  fs::remove_all(staged, error);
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
    std::error_code error;
    fs::rename(helper, slot, error);
    if (!error)
      outcome = fmt::format("it is left as {} and removed later", path_text(slot.filename()));
    break;
  }
  warn(fmt::format("could not remove {}: {}; {}", path_text(helper), removed.error().text(),
                   outcome));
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
  const fs::file_status status = fs::symlink_status(target, error);
  if (error && error != std::errc::no_such_file_or_directory)
    return platform::io_error(error);
  if (!fs::exists(status) || fs::is_directory(status) || fs::is_symlink(status))
    return {};
  return not_a_directory();
}

Result<void> remove_folder_tree(const fs::path& target) {
  if (auto checked = check_replaceable_folder(target); !checked)
    return checked;
  std::error_code error;
  fs::remove_all(target, error);
  if (error)
    return platform::io_error(error);
  return {};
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
  std::error_code ignored;
  const fs::file_status aside = fs::symlink_status(outgoing, ignored);
  if (!exists_here(target) && (fs::is_directory(aside) || fs::is_symlink(aside))) {
    // The swap stopped between its two renames: the old copy is the extension as it was.
    std::error_code error;
    fs::rename(outgoing, target, error);
    if (error)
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

  std::error_code error;
  const bool had_old = exists_here(target);
  if (had_old) {
    fs::rename(target, outgoing, error);
    if (error) {
      std::error_code ignored;
      fs::remove_all(incoming, ignored);
      return platform::io_error(error);
    }
  }
  fs::rename(incoming, target, error);
  if (error) {
    std::error_code ignored;
    if (had_old)
      fs::rename(outgoing, target, ignored);
    fs::remove_all(incoming, ignored);
    return platform::io_error(error);
  }
  // The new folder is in: the install has succeeded, and the old copy is only clutter now.
  discard(outgoing, target);
  return {};
}

}  // namespace korvale
