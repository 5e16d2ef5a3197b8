/*
 * Goes over both extensions folders, settles the swaps that left a helper beside their target,
 * then clears the staging folder. One lock file per bundle id keeps this apart from running
 * installs: lock_extension() waits for the lock, while the recovery only tries it and passes over
 * the extension when it gets none. A failure costs one entry and a warning, and the loop goes on
 * with the next.
 */
#include "install/recovery.h"

#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/text.h"
#include "common/warnings.h"
#include "install/folder_tree.h"
#include "install/folders.h"
#include "platform/file_tree.h"
#include "platform/platform.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;

// The id becomes a file name here, so callers must have passed it through check_bundle_id() first.
Result<fs::path> lock_file(std::string_view bundle_id) {
  auto data = launcher_data_dir();
  if (!data)
    return std::move(data).error();
  const fs::path locks = *data / "locks";
  std::error_code error;
  fs::create_directories(locks, error);
  if (error)
    return platform::io_error(error);
  return extension_folder(locks, std::string(bundle_id) + ".lock");
}

// The lock of `bundle_id` when nobody holds it; nothing when an install holds it or it cannot be
// had (then written as a warning).
std::optional<platform::FileLock> try_lock_extension(std::string_view bundle_id) {
  auto file = lock_file(bundle_id);
  if (!file) {
    warn(fmt::format("could not recover {}: {}", bundle_id, file.error().text()));
    return std::nullopt;
  }
  auto lock = platform::FileLock::try_acquire(*file);
  if (!lock) {
    warn(fmt::format("could not recover {}: {}", bundle_id, lock.error().text()));
    return std::nullopt;
  }
  return std::move(*lock);
}

// The names of the entries of `folder`; none when it is missing or cannot be listed.
std::vector<std::string> entry_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // The names are gathered before the callers rename or delete anything, so the folder does not
  // change under the iterator. An error while stepping ends the loop and keeps the names read so
  // far.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    names.push_back(path_text(it->path().filename()));
  return names;
}

void recover_extensions_folder(const fs::path& extensions) {
  // A set, so that several helpers of one extension lead to a single lock and a single
  // settle_swap().
  std::set<std::string> targets;
  for (const std::string& name : entry_names(extensions)) {
    if (auto helper = parse_swap_helper(name); helper && check_bundle_id(helper->target_name))
      targets.insert(helper->target_name);
  }
  for (const std::string& bundle_id : targets) {
    const auto lock = try_lock_extension(bundle_id);
    if (!lock)
      continue;
    if (auto settled = settle_swap(extension_folder(extensions, bundle_id)); !settled) {
      warn(fmt::format("could not put back {}: {}",
                       path_text(extension_folder(extensions, bundle_id)), settled.error().text()));
    }
  }
}

void empty_staging_folder() {
  const auto roaming = platform::roaming_app_data();
  if (!roaming)
    return;
  const fs::path staging = *roaming / "KorvaleLauncher" / "staging";
  for (const std::string& name : entry_names(staging)) {
    // Declared outside the if so that the lock lasts until remove_tree() is done. An entry whose
    // name is no bundle id has no lock to take and is removed directly.
    std::optional<platform::FileLock> lock;
    if (check_bundle_id(name)) {
      lock = try_lock_extension(name);
      if (!lock)
        continue;
    }
    const fs::path entry = extension_folder(staging, name);
    if (auto error = platform::remove_tree(entry)) {
      warn(fmt::format("could not remove {}: {}", path_text(entry),
                       platform::io_error(error).text()));
    }
  }
}

}  // namespace

// The caller must keep the returned lock for as long as it works in the extension's folders.
Result<platform::FileLock> lock_extension(std::string_view bundle_id) {
  auto file = lock_file(bundle_id);
  if (!file)
    return std::move(file).error();
  return platform::FileLock::acquire(*file);
}

void recover_interrupted_installs() {
  for (const InstallScope scope : {InstallScope::kUser, InstallScope::kSystem}) {
    if (auto extensions = cep_extensions_dir(scope))
      recover_extensions_folder(*extensions);
  }
  empty_staging_folder();
}

}  // namespace korvale
