// What the two readers of ZIP records share (the unpack that follows the local headers as the
// bytes arrive, and the scan of the finished file's central directory): the record signatures,
// little-endian fields, extra fields, and the text of an entry's name.
// Thread-safety: stateless.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvale::zip {

inline constexpr std::uint32_t kLocalSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralSignature = 0x02014b50;
inline constexpr std::uint32_t kEndSignature = 0x06054b50;
inline constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
inline constexpr std::uint32_t kDescriptorSignature = 0x08074b50;

inline constexpr std::uint16_t kZip64Field = 0x0001;
inline constexpr std::uint16_t kUnicodePathField = 0x7075;
inline constexpr std::uint32_t kSaturated32 = 0xFFFFFFFF;

inline constexpr std::uint16_t kEncryptedFlags = 0x0001 | 0x0040 | 0x2000;  // encrypted, strong,
                                                                            // masked
inline constexpr std::uint16_t kDescriptorFlag = 0x0008;
inline constexpr std::uint16_t kUtf8NameFlag = 0x0800;

// The `width`-byte little-endian number at `at`.
inline std::uint64_t little_endian(std::string_view bytes, size_t at, size_t width) {
  std::uint64_t value = 0;
  for (size_t i = width; i-- > 0;)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Calls `take(id, data)` for each well-formed field of an extra-field block, in order; a field
// that runs past the block ends the walk.
template <typename Take>
void for_each_extra_field(std::string_view extra, Take take) {
  for (size_t at = 0; at + 4 <= extra.size();) {
    const auto id = static_cast<std::uint16_t>(little_endian(extra, at, 2));
    const size_t length = little_endian(extra, at + 2, 2);
    if (at + 4 + length > extra.size())
      return;
    take(id, extra.substr(at + 4, length));
    at += 4 + length;
  }
}

// One entry as a local header or a central-directory record describes it, sizes and offset taken
// from the ZIP64 field where the classic fields are saturated.
struct EntryRecord {
  std::string name = {};  // the name bytes exactly
  // The name as UTF-8 (see entry_name_text()); nothing when it declares UTF-8 and is not.
  std::optional<std::string> text = {};
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_header_offset =
      0;  // a central-directory record's; a local header's own place
  // False when a saturated field has no value in the ZIP64 field.
  bool fields_known = true;
};

// The fixed parts of a local header and of a central-directory record, signature included.
inline constexpr size_t kLocalHeaderSize = 30;
inline constexpr size_t kCentralRecordSize = 46;

// How many bytes follow a local header's fixed part `fixed`: its name and extra field.
size_t local_header_tail(std::string_view fixed);
// How many bytes follow a central-directory record's fixed part: name, extra field and comment.
size_t central_record_tail(std::string_view fixed);

// Reads a local header given whole (fixed part, name and extra field), found at `offset`.
EntryRecord read_local_header(std::string_view header, std::uint64_t offset);
// Reads a central-directory record given whole (fixed part, name, extra field and comment).
EntryRecord read_central_record(std::string_view record);

// The entry's name as UTF-8, from its name bytes `raw`, its general-purpose `flags` and its extra
// fields: the bytes themselves when flag bit 11 says UTF-8; otherwise the Info-ZIP Unicode Path
// field's name when that field is version 1 and its CRC-32 is the one of `raw` (Windows tools
// write the name in the OEM code page beside it); otherwise the bytes when they are UTF-8 (tools
// that write UTF-8 without the flag), else CP437, the code page the format names. Nothing when a
// name declared to be UTF-8 is not.
std::optional<std::string> entry_name_text(std::string_view raw, std::uint16_t flags,
                                           std::string_view extra);

}  // namespace korvale::zip
