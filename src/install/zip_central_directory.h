// The central directory of a ZIP archive as its bytes say, for the checks the archive reader does
// not offer: the raw entry names (the reader hands names out as C texts with any NUL replaced, so
// a name that holds a NUL can only be recognised here), and every entry's record with the place of
// its local header, against which an unpack made from the local headers is checked.
// Thread-safety: stateless.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "install/zip_records.h"

namespace korvale {

// One central-directory record.
using CentralEntry = zip::EntryRecord;

// Every central-directory record of `archive`, in directory order (ZIP64 included). Nothing when
// the directory cannot be located or read, or a saturated field has no ZIP64 value.
std::optional<std::vector<CentralEntry>> read_central_directory(
    const std::filesystem::path& archive);

// Every central-directory record of `archive`, as read_central_directory() gives them, except
// that a saturated field without a ZIP64 value is no failure (for the names alone). Nothing when
// the directory cannot be located or read.
std::optional<std::vector<CentralEntry>> read_central_directory_names(
    const std::filesystem::path& archive);

}  // namespace korvale
