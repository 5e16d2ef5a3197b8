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

namespace korvale {

// One central-directory record, sizes and offset taken from its ZIP64 field where the classic
// fields are saturated.
struct CentralEntry {
  std::string name;  // the name bytes exactly
  // The name as UTF-8 (see zip::entry_name_text()); nothing when it declares UTF-8 and is not.
  std::optional<std::string> text;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_header_offset = 0;
};

// Every central-directory record of `archive`, in directory order (ZIP64 included). Nothing when
// the directory cannot be located or read, or a saturated field has no ZIP64 value.
std::optional<std::vector<CentralEntry>> read_central_directory(
    const std::filesystem::path& archive);

// The name bytes and texts of every central-directory entry of `archive`, in directory order
// (ZIP64 included), other fields left at zero. Nothing when the directory cannot be located or
// read.
std::optional<std::vector<CentralEntry>> read_central_directory_names(
    const std::filesystem::path& archive);

}  // namespace korvale
