// Where extensions go: the CEP extensions folder of each scope, the folder of one extension,
// the launcher's own data folder, and the rule a bundle id must meet to be used as a folder name.
// Thread-safety: stateless; every lookup reads the system afresh.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.h"

namespace korvale {

enum class InstallScope { kUser, kSystem };

// Every folder that the launcher itself puts beside the extension folders (while it swaps one in)
// begins with this text, which is why no bundle id may.
inline constexpr std::string_view kLauncherFolderPrefix = ".korvale-";

// The CEP extensions folder of `scope`. For kUser: the roaming application-data folder joined
// with Adobe\CEP\extensions, or nothing when that known folder cannot be obtained. For kSystem:
// %CommonProgramFiles(x86)%\Adobe\CEP\extensions, else %ProgramFiles(x86)%\Common Files\…, else
// the fixed C:\Program Files (x86)\Common Files\Adobe\CEP\extensions; always a folder.
// Neither tests for existence nor creates anything.
std::optional<std::filesystem::path> cep_extensions_dir(InstallScope scope);

// The launcher data folder (roaming application data joined with "KorvaleLauncher"), created
// with every missing parent. Fails with io "could not resolve launcher data directory" when the
// known folder cannot be obtained, or with the system's text when creating it fails.
Result<std::filesystem::path> launcher_data_dir();

// The longest bundle id, in bytes of UTF-8: a file system takes names of up to 255 bytes (UTF-16
// units on Windows, never more than the bytes), and the longest name the launcher forms from an
// id, a discarded copy ".korvale-trash-1000-<id>", is 20 bytes longer than the id.
inline constexpr size_t kMaxBundleIdBytes = 255 - 20;

// Succeeds when `bundle_id` may be used as one folder or file name: not empty, at most
// kMaxBundleIdBytes long, no "\", "/" or
// ":", not ending in "." or a space (Windows drops those, so ".." or "x." would name another
// folder), no control character (U+0000-U+001F, U+007F: the file system would stop reading the
// name at a NUL, so "..\0" would name the parent folder), not beginning with
// kLauncherFolderPrefix, and no name the system reserves (platform::is_reserved_file_name(): the
// device names on Windows). Otherwise a plain-message error naming the id, with its control
// characters written as \u00XX.
Result<void> check_bundle_id(std::string_view bundle_id);

}  // namespace korvale
