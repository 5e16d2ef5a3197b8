// Unpacking of an extension package (a ZIP archive) into a folder.
// Thread-safety: stateless; calls on different folders may run at the same time.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "install/entry_path.h"

namespace korvale {

// The total of the sizes that the entries of the ZIP file `package` declare for their unpacked
// contents (at most UINT64_MAX). Fails as extract_package() does when the archive cannot be read.
Result<std::uint64_t> declared_unpacked_size(const std::filesystem::path& package);

// Unpacks every entry of the ZIP file `package` into `folder`, in central-directory order.
// Entries whose names end in "/" or "\" become folders; file entries get their missing parent
// folders; entries without a relative path are skipped. Entries are copied through one 8 KiB
// buffer and each file is closed after its entry.
// Fails with a "zip" error when the archive cannot be read as one (not a ZIP, damaged directory),
// or on an encrypted entry or a compression method other than stored and deflate; with an "io"
// error when a file cannot be read or written, or an entry's data is damaged or fails its CRC-32
// check; with a "zip" error when a file entry declares no size or unpacks to more than it
// declares (stopped as soon as it passes it). A failure leaves `folder` partly filled, except
// for a package holding an entry named after a Windows device (windows_device_component()), which
// fails with a "zip" error naming the entry before anything is written. Entry names are read as
// the unpack while downloading reads them (zip::entry_name_text()). `cancel`, when given and set,
// ends the unpack with a cancellation between entries and between blocks.
// REQUIRES: `folder` exists.
Result<void> extract_package(const std::filesystem::path& package,
                             const std::filesystem::path& folder,
                             const std::atomic<bool>* cancel = nullptr);

// The largest entry read_package_entry() reads into memory.
inline constexpr std::uint64_t kMaxReadEntrySize = 4 * 1024 * 1024;

// The content of the file that unpacking `package` would leave at `relative` inside the target
// folder: the last file entry whose name leads there by the rules above (on Windows in any letter
// case, as the file system there takes it). Nothing when no entry does. Fails as
// extract_package() does when the archive or that entry cannot be read, and with a "zip" error
// when the entry is larger than kMaxReadEntrySize.
Result<std::optional<std::string>> read_package_entry(const std::filesystem::path& package,
                                                      const std::filesystem::path& relative);

}  // namespace korvale
