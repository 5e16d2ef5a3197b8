#include "install/zip_central_directory.h"

#include <algorithm>
#include <cstdint>
#include <fstream>

namespace korvale {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kEntrySignature = 0x02014b50;
constexpr size_t kEndSize = 22;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kEntryHeaderSize = 46;
constexpr size_t kMaxCommentSize = 0xFFFF;

std::uint64_t little_endian(const std::string& bytes, size_t at, size_t width) {
  std::uint64_t value = 0;
  for (size_t i = width; i-- > 0;)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::optional<std::string> read_at(std::ifstream& in, std::uint64_t offset, size_t length) {
  std::string bytes(length, '\0');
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
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, kEndSize + kMaxCommentSize);
  const std::uint64_t tail_start = file_size - tail_size;
  auto tail = read_at(in, tail_start, static_cast<size_t>(tail_size));
  if (!tail)
    return std::nullopt;
  for (size_t pos = tail->size() - kEndSize + 1; pos-- > 0;) {
    if (little_endian(*tail, pos, 4) != kEndSignature)
      continue;
    if (pos + kEndSize + little_endian(*tail, pos + 20, 2) > tail->size())
      continue;
    Directory directory{little_endian(*tail, pos + 10, 2), little_endian(*tail, pos + 16, 4)};
    const std::uint64_t end_offset = tail_start + pos;
    if (directory.entries != 0xFFFF && directory.offset != 0xFFFFFFFF)
      return directory;
    if (end_offset < kZip64LocatorSize)
      return std::nullopt;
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

}  // namespace

std::optional<std::vector<std::string>> read_central_directory_names(
    const std::filesystem::path& archive) {
  std::error_code error;
  const std::uint64_t file_size = std::filesystem::file_size(archive, error);
  if (error)
    return std::nullopt;
  std::ifstream in(archive, std::ios::binary);
  if (!in)
    return std::nullopt;
  auto directory = locate_directory(in, file_size);
  if (!directory)
    return std::nullopt;

  std::vector<std::string> names;
  std::uint64_t offset = directory->offset;
  for (std::uint64_t i = 0; i < directory->entries; ++i) {
    auto header = read_at(in, offset, kEntryHeaderSize);
    if (!header || little_endian(*header, 0, 4) != kEntrySignature)
      return std::nullopt;
    const size_t name_length = little_endian(*header, 28, 2);
    auto name = read_at(in, offset + kEntryHeaderSize, name_length);
    if (!name)
      return std::nullopt;
    names.push_back(std::move(*name));
    offset += kEntryHeaderSize + name_length + little_endian(*header, 30, 2) +
              little_endian(*header, 32, 2);
  }
  return names;
}

}  // namespace korvale
