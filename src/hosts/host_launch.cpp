/*
 * Brings a host to a running process: a fresh detection supplies the install folder, the fixed
 * relative executable path is joined to it, and the process starts once something is found there.
 * Each failing step returns at once, so the later steps rely on what the earlier ones checked.
 * Refusals before the start are only returned, while the outcome of the start itself is also
 * journalled.
 */
#include "hosts/host_launch.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "common/warnings.h"
#include "common/windows_path.h"
#include "hosts/host_detection.h"
#include "platform/platform.h"
#include "platform/process.h"

namespace korvale {
namespace {

// True when the file system gives the path's metadata: a file or a folder. Any error, a missing
// path and denied access alike, counts as nothing there.
bool something_exists_at(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // exists() also accepts the type "unknown", which status() can give for a path it may not
  // examine, so the error must be tested too.
  return !error && std::filesystem::exists(status);
}

}  // namespace

Result<void> launch_host_app(HostApp host) {
  const std::string display_name(host_display_name(host));
  std::optional<HostInfo> record;
  for (HostInfo& info : detect_adobe_hosts()) {
    if (info.id == host) {
      record = std::move(info);
      break;
    }
  }
  if (!record)
    return CommandError::message("host not detected: " + std::string(host_diagnostic_name(host)));
  // Tested before the path, which is also absent for a host that is not installed and would give
  // the wrong error.
  if (!record->installed) {
    return CommandError::message(display_name + " is not installed on this machine")
        .with_code("hostNotInstalled", {{"host", display_name}});
  }
  if (!record->install_path) {
    return CommandError::message(display_name + " install path unknown")
        .with_code("hostProgramMissing", {{"host", display_name}, {"path", ""}});
  }

  const std::string executable = windows_join(*record->install_path, host_executable_path(host));
  if (!something_exists_at(platform::native_path(executable))) {
    return CommandError::message(display_name + " executable not found at " + executable)
        .with_code("hostProgramMissing", {{"host", display_name}, {"path", executable}});
  }
  // A value here is the system's error code; an empty result means the process started.
  if (const std::optional<int> error = platform::start_process(executable)) {
    auto failed = CommandError::message("failed to launch " + display_name + ": " +
                                        platform::system_error_text(*error, executable))
                      .with_code("hostDidNotStart", {{"host", display_name}});
    journal(failed.text());
    return failed;
  }
  journal("started " + display_name);
  return {};
}

}  // namespace korvale
