// Whether this user may write the all-users extensions folder. On Windows it lies under Program
// Files, which only administrators may write: an install for all users by a standard user is
// refused before anything is downloaded or written, with a text that says what to do, rather than
// failing half-way with the system's bare "access denied".
// Thread-safety: may be called from any thread.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace korvale {

// Succeeds when a folder can be made in `extensions` (or, while it does not exist yet, in its
// nearest existing parent, where the install would make it). Fails with "installing for all users
// needs administrator rights: …" when the system denies it, and with the io error of any other
// failure.
Result<void> check_all_users_writable(const std::filesystem::path& extensions);

}  // namespace korvale
