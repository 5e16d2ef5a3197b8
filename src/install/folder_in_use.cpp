/*
 * Turns a failed change to a folder into an error that tells the user what to close. The folder's
 * manifest is read and its hosts joined into one phrase, which goes into both the message and the
 * error's fields.
 */
#include "install/folder_in_use.h"

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/text.h"
#include "hosts/host_app.h"
#include "install/cep_manifest.h"
#include "platform/platform.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;

std::string read_manifest(const fs::path& folder) {
  // Going through u8string makes the path take the bytes as UTF-8 instead of the platform's narrow
  // encoding.
  std::ifstream in(
      folder / fs::path(std::u8string(kCepManifestPath.begin(), kCepManifestPath.end())),
      std::ios::binary);
  // A file that did not open yields an empty string, not an error.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "A", "A and B", "A, B and C".
std::string spoken_list(const std::vector<std::string_view>& names) {
  std::string text;
  for (size_t index = 0; index < names.size(); ++index) {
    // Of three names, index 1 gets ", " before it and index 2, the last, " and ".
    if (index > 0)
      text += index + 1 == names.size() ? " and " : ", ";
    text += names[index];
  }
  return text;
}

std::string hosts_to_close(const fs::path& folder) {
  const std::set<HostApp> listed = cep_manifest_hosts(read_manifest(folder));
  std::vector<std::string_view> names;
  // Walking kHostApps sets the order of the names, whatever order the manifest has.
  for (const HostApp host : kHostApps) {
    if (listed.contains(host))
      names.push_back(host_display_name(host));
  }
  return names.empty() ? "the Adobe application that uses it" : spoken_list(names);
}

}  // namespace

// Needs the folder still at its path, as in put_old_aside() after its rename failed.
CommandError folder_in_use_error(const fs::path& folder, const std::error_code& error) {
  const std::string hosts = hosts_to_close(folder);
  return CommandError::io(
             fmt::format("{} is in use by another program ({}); close {} and try again",
                         path_text(folder), platform::io_error(error).detail(), hosts))
      .with_code("folderInUse", {{"folder", path_text(folder)}, {"hosts", hosts}});
}

}  // namespace korvale
