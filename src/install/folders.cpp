/*
 * Builds the folder paths from the environment and the roaming application-data folder, and checks
 * bundle ids through a helper that returns the first fault it meets. That text becomes the end of
 * the error message, so the order of the tests decides which reason is given when several apply.
 */
#include "install/folders.h"

#include <fmt/format.h>

#include "common/text.h"
#include "common/windows_path.h"
#include "platform/platform.h"

namespace korvale {
namespace {

constexpr std::string_view kSystemFallback =
    "C:\\Program Files (x86)\\Common Files\\Adobe\\CEP\\extensions";

std::string system_extensions_text() {
  std::string base;
  // Each branch must leave `base` at a "Common Files" folder, because the same three components
  // are appended to it. With only ProgramFiles(x86) set, to D:\Apps, the result is D:\Apps\Common
  // Files\Adobe\CEP\extensions.
  if (auto common = platform::environment("CommonProgramFiles(x86)")) {
    base = *common;
  } else if (auto program_files = platform::environment("ProgramFiles(x86)")) {
    base = windows_join(*program_files, "Common Files");
  } else {
    return std::string(kSystemFallback);
  }
  return windows_join(windows_join(windows_join(base, "Adobe"), "CEP"), "extensions");
}

// The message in bundle_id_fault() spells the number out, so changing the constant stops the build
// until the text is changed too.
static_assert(kMaxBundleIdBytes == 235, "the refusal's text names the limit");

// Why `bundle_id` cannot name a folder, or nothing when it can.
std::optional<std::string_view> bundle_id_fault(std::string_view bundle_id) {
  // The empty test has to stay first: back() on an empty string is undefined.
  if (bundle_id.empty() || bundle_id.find_first_of("\\/:") != std::string_view::npos ||
      bundle_id.back() == '.' || bundle_id.back() == ' ')
    return "not a valid folder name";
  if (has_unsafe_code_point(bundle_id))
    return "control characters and bidirectional overrides are not allowed";
  // size() counts bytes, not characters: 118 letters of two bytes each make 236 and are refused.
  if (bundle_id.size() > kMaxBundleIdBytes)
    return "longer than the 235 bytes that leave room for the launcher's own names beside it";
  if (bundle_id.starts_with(kLauncherFolderPrefix))
    return "names beginning with \".korvale-\" are the launcher's own";
  if (platform::is_reserved_file_name(bundle_id))
    return "a device name on Windows";
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> cep_extensions_dir(InstallScope scope) {
  if (scope == InstallScope::kSystem)
    return platform::native_path(system_extensions_text());
  auto roaming = platform::roaming_app_data();
  if (!roaming)
    return std::nullopt;
  return *roaming / "Adobe" / "CEP" / "extensions";
}

Result<std::filesystem::path> launcher_data_dir() {
  auto roaming = platform::roaming_app_data();
  if (!roaming)
    return CommandError::io("could not resolve launcher data directory");
  std::filesystem::path dir = *roaming / "KorvaleLauncher";
  std::error_code error;
  // A folder that already exists is no error here, so repeated calls succeed.
  std::filesystem::create_directories(dir, error);
  if (error)
    return platform::io_error(error);
  return dir;
}

Result<void> check_bundle_id(std::string_view bundle_id) {
  const std::optional<std::string_view> fault = bundle_id_fault(bundle_id);
  if (!fault)
    return {};
  return CommandError::message(
      fmt::format("invalid bundle id \"{}\": {}", printable_text(bundle_id), *fault));
}

}  // namespace korvale
