/*
 * Finds a ZIP archive's central directory from the end of the file and turns its records into
 * CentralEntry values. locate_directory() jumps about with read_at() to learn the entry count and
 * offset; read_records() then seeks once to that offset and takes record after record with
 * read_next(), which relies on nobody moving the stream in between. Both public functions run this
 * same walk and differ only in whether an unresolved ZIP64 field fails it. A short read or a wrong
 * signature gives nothing, not a partial list.
 */
#include "install/zip_central_directory.h"

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "install/zip_records.h"

namespace korvale {
namespace {

using zip::kEndSignature;
using zip::kZip64EndSignature;
using zip::kZip64LocatorSignature;
using zip::little_endian;
constexpr size_t kEndSize = 22;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kMaxCommentSize = 0xFFFF;

std::optional<std::string> read_at(std::ifstream& in, std::uint64_t offset, size_t length) {
  std::string bytes(length, '\0');
  // A read that failed earlier leaves the stream failed, and seeking or reading would then do
  // nothing.
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in.read(bytes.data(), static_cast<std::streamsize>(length)))
    return std::nullopt;
  return bytes;
}

struct Directory {
  std::uint64_t entries = 0;
  std::uint64_t offset = 0;
};

// Finds the end-of-central-directory record, the last one in the archive's tail, and with it the
// directory's place; the ZIP64 record takes over when the classic fields are saturated.
std::optional<Directory> locate_directory(std::ifstream& in, std::uint64_t file_size) {
  if (file_size < kEndSize)
    return std::nullopt;
  // A comment holds at most 65535 bytes, so the record starts within the last 22 + 65535 = 65557
  // bytes; a smaller file is read whole.
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, kEndSize + kMaxCommentSize);
  const std::uint64_t tail_start = file_size - tail_size;
  auto tail = read_at(in, tail_start, static_cast<size_t>(tail_size));
  if (!tail)
    return std::nullopt;
  // Walks back from the last position where 22 bytes still fit. The size check above keeps the
  // subtraction from wrapping: a 22-byte tail tries position 0 alone.
  for (size_t pos = tail->size() - kEndSize + 1; pos-- > 0;) {
    if (little_endian(*tail, pos, 4) != kEndSignature)
      continue;
    // A record whose comment would run past the file is skipped: in a 100-byte tail, one at 70 may
    // declare 8 comment bytes but not 9.
    if (pos + kEndSize + little_endian(*tail, pos + 20, 2) > tail->size())
      continue;
    Directory directory{little_endian(*tail, pos + 10, 2), little_endian(*tail, pos + 16, 4)};
    const std::uint64_t end_offset = tail_start + pos;
    // One saturated field is enough to take both values from the ZIP64 record.
    if (directory.entries != 0xFFFF && directory.offset != 0xFFFFFFFF)
      return directory;
    if (end_offset < kZip64LocatorSize)
      return std::nullopt;
    // The locator lies directly before the end record and holds the ZIP64 record's file offset at
    // byte 8.
    auto locator = read_at(in, end_offset - kZip64LocatorSize, kZip64LocatorSize);
    if (!locator || little_endian(*locator, 0, 4) != kZip64LocatorSignature)
      return std::nullopt;
    auto end64 = read_at(in, little_endian(*locator, 8, 8), kZip64EndSize);
    if (!end64 || little_endian(*end64, 0, 4) != kZip64EndSignature)
      return std::nullopt;
    return Directory{little_endian(*end64, 32, 8), little_endian(*end64, 48, 8)};
  }
  return std::nullopt;
}

// Takes the next `length` bytes of the stream, which reads the directory front to back.
std::optional<std::string> read_next(std::ifstream& in, size_t length) {
  std::string bytes(length, '\0');
  if (length > 0 && !in.read(bytes.data(), static_cast<std::streamsize>(length)))
    return std::nullopt;
  return bytes;
}

// Reads the directory's records in order; without `full`, a saturated field without its ZIP64
// value is no failure.
std::optional<std::vector<CentralEntry>> read_records(const std::filesystem::path& archive,
                                                      bool full) {
  std::error_code error;
  const std::uint64_t file_size = std::filesystem::file_size(archive, error);
  if (error)
    return std::nullopt;
  std::ifstream in(archive, std::ios::binary);
  if (!in)
    return std::nullopt;
  auto directory = locate_directory(in, file_size);
  if (!directory || directory->offset > file_size)
    return std::nullopt;

  std::vector<CentralEntry> entries;
  in.clear();
  in.seekg(static_cast<std::streamoff>(directory->offset));
  // The count is the file's own claim, so nothing is reserved from it; one that is too high ends
  // in a short read or a wrong signature.
  for (std::uint64_t i = 0; i < directory->entries; ++i) {
    auto fixed = read_next(in, zip::kCentralRecordSize);
    if (!fixed || little_endian(*fixed, 0, 4) != zip::kCentralSignature)
      return std::nullopt;
    // The fixed part holds the lengths of the rest. The comment is read too, though unused, so
    // that the stream stands at the next record.
    auto tail = read_next(in, zip::central_record_tail(*fixed));
    if (!tail)
      return std::nullopt;
    CentralEntry entry = zip::read_central_record(*fixed + *tail);
    if (full && !entry.fields_known)
      return std::nullopt;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

std::optional<std::vector<CentralEntry>> read_central_directory(
    const std::filesystem::path& archive) {
  return read_records(archive, /*full=*/true);
}

std::optional<std::vector<CentralEntry>> read_central_directory_names(
    const std::filesystem::path& archive) {
  return read_records(archive, /*full=*/false);
}

}  // namespace korvale
