// Putting a verified update in place, and restarting. One interface; the build picks the Linux
// backend (linux.*.cpp: the update is the new executable itself and replaces the running one) or
// the Windows backend (win32.*.cpp: the update is an installer, run in passive mode).
// Thread-safety: every function may be called from any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace korvale::updater {

// The running program's executable file. On Linux a file that was replaced since the process
// started still yields its path.
Result<std::filesystem::path> current_executable();

// A new, empty file that the download of `artifact_name` is written to before it is verified
// and installed over `target`. On Linux it is created exclusively beside `target`, so that the
// final rename stays on one file system and is atomic; on Windows in the temporary folder under
// the artifact's own name, since an installer needs its extension. The caller removes it when
// the update does not go ahead.
Result<std::filesystem::path> create_staging_file(const std::filesystem::path& target,
                                                  std::string_view artifact_name);

// Returns true iff an update can be put in place of `target` by this process. On Linux the
// folder that holds it must be writable (a launcher installed by the system's package manager,
// such as /usr/bin/korvale-launcher, is not: its updates come through the package manager); on
// Windows the installer does the work, so always.
bool can_replace(const std::filesystem::path& target);

// Succeeds when the verified file `staged` is a program of the kind this system installs as an
// update: on Linux a 64-bit ELF executable for this processor, on Windows a PE program (the
// installer) for it. Otherwise a plain message naming what was expected; an io error when the
// file cannot be read.
Result<void> check_program_kind(const std::filesystem::path& staged);

// Installs the verified file `staged`. On Linux it takes `target`'s permission bits, is flushed
// to disk and renamed over `target` in one step; on any failure `target` is left as it was. On
// Windows the installer is started by its full path in passive mode (progress only, no
// questions) and the call returns, so that the page can be answered: the installer waits for the
// program to end, replaces it and starts the new version.
Result<void> install_artifact(const std::filesystem::path& staged,
                              const std::filesystem::path& target);

// Replaces the running process by a fresh run of `executable` with the same command-line
// arguments. Once an installer was started (installer_started()), it only ends the process: the
// installer starts the new version. Returns only when that fails, with the reason.
CommandError restart_process(const std::filesystem::path& executable);

// True once install_artifact() has started an installer that will replace the program (Windows);
// always false on Linux, where the update is in place when install_artifact() returns.
bool installer_started();

}  // namespace korvale::updater
