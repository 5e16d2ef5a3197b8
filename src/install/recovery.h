// Recovery from installs that did not finish (the program was closed or the power lost while an
// extension was unpacked or swapped in): swaps are finished or rolled back and the staging folder
// is emptied. Every program of the core calls recover_interrupted_installs() when it starts; an
// install holds lock_extension() of its bundle id while it unpacks and swaps, which keeps the
// recovery of another program that starts meanwhile away from its folders.
// Thread-safety: every function may be called from any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"
#include "platform/file_lock.h"

namespace korvale {

// The lock of `bundle_id`'s folders (the file "locks/<bundle id>.lock" of the launcher data
// folder, created when missing), waiting while another install or a recovery holds it. Fails
// with an io error when the lock file cannot be made.
// REQUIRES: check_bundle_id(bundle_id) succeeded.
Result<platform::FileLock> lock_extension(std::string_view bundle_id);

// Finishes or rolls back every interrupted swap in the extensions folders of both scopes
// (settle_swap() of each extension that has a swap helper beside it) and empties the launcher's
// staging folder. An extension whose lock another program holds is left alone, since its install
// is still running. Nothing fails: what cannot be done is written as a warning and tried again at
// the next start. Writes nothing when there is nothing to recover.
void recover_interrupted_installs();

}  // namespace korvale
