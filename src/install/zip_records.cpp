#include "install/zip_records.h"

#include <zlib.h>

#include "common/code_pages.h"
#include "common/text.h"

namespace korvale::zip {
namespace {

constexpr unsigned char kUnicodePathVersion = 1;

// The Unicode Path field's name when it belongs to `raw`: a field made for another name (the
// name was changed by a tool that kept the field) is ignored, as the format says. A field of the
// right name whose text is not UTF-8 answers an empty text, which no entry may have.
std::optional<std::string> unicode_path(std::string_view raw, std::string_view extra) {
  std::optional<std::string> found;
  for_each_extra_field(extra, [&](std::uint16_t id, std::string_view data) {
    if (found || id != kUnicodePathField || data.size() < 5 ||
        static_cast<unsigned char>(data[0]) != kUnicodePathVersion)
      return;
    const auto name_crc = static_cast<std::uint32_t>(little_endian(data, 1, 4));
    const auto raw_crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size())));
    if (name_crc != raw_crc)
      return;
    const std::string_view text = data.substr(5);
    found = is_valid_utf8(text) ? std::string(text) : std::string();
  });
  return found;
}

// Fills the record's saturated fields from the ZIP64 field, which holds a value for each of them
// in this fixed order; marks the record when one has none.
void apply_zip64_field(std::string_view extra, EntryRecord& record, bool with_offset) {
  bool need_size = record.size == kSaturated32;
  bool need_compressed = record.compressed_size == kSaturated32;
  bool need_offset = with_offset && record.local_header_offset == kSaturated32;
  for_each_extra_field(extra, [&](std::uint16_t id, std::string_view data) {
    if (id != kZip64Field)
      return;
    size_t at = 0;
    const auto take = [&](bool& needed, std::uint64_t& value) {
      if (needed && at + 8 <= data.size()) {
        value = little_endian(data, at, 8);
        at += 8;
        needed = false;
      }
    };
    take(need_size, record.size);
    take(need_compressed, record.compressed_size);
    take(need_offset, record.local_header_offset);
  });
  record.fields_known = !need_size && !need_compressed && !need_offset;
}

// The fields a local header and a central record share, at `at` in `fixed` (where they differ
// by the central record's "version made by").
EntryRecord shared_fields(std::string_view fixed, size_t at) {
  return EntryRecord{.flags = static_cast<std::uint16_t>(little_endian(fixed, at + 2, 2)),
                     .method = static_cast<std::uint16_t>(little_endian(fixed, at + 4, 2)),
                     .crc32 = static_cast<std::uint32_t>(little_endian(fixed, at + 10, 4)),
                     .compressed_size = little_endian(fixed, at + 14, 4),
                     .size = little_endian(fixed, at + 18, 4)};
}

// Names the record and reads its extra field.
void finish_record(EntryRecord& record, std::string_view name, std::string_view extra,
                   bool with_offset) {
  record.name = std::string(name);
  record.text = entry_name_text(name, record.flags, extra);
  apply_zip64_field(extra, record, with_offset);
}

}  // namespace

size_t local_header_tail(std::string_view fixed) {
  return little_endian(fixed, 26, 2) + little_endian(fixed, 28, 2);
}

size_t central_record_tail(std::string_view fixed) {
  return little_endian(fixed, 28, 2) + little_endian(fixed, 30, 2) + little_endian(fixed, 32, 2);
}

EntryRecord read_local_header(std::string_view header, std::uint64_t offset) {
  EntryRecord record = shared_fields(header, 4);
  record.local_header_offset = offset;
  // A local header's ZIP64 field holds both sizes once either is saturated.
  if (record.size == kSaturated32 || record.compressed_size == kSaturated32)
    record.size = record.compressed_size = kSaturated32;
  const size_t name_length = little_endian(header, 26, 2);
  const size_t extra_length = little_endian(header, 28, 2);
  finish_record(record, header.substr(kLocalHeaderSize, name_length),
                header.substr(kLocalHeaderSize + name_length, extra_length),
                /*with_offset=*/false);
  return record;
}

EntryRecord read_central_record(std::string_view fixed_and_tail) {
  EntryRecord record = shared_fields(fixed_and_tail, 6);
  record.local_header_offset = little_endian(fixed_and_tail, 42, 4);
  const size_t name_length = little_endian(fixed_and_tail, 28, 2);
  const size_t extra_length = little_endian(fixed_and_tail, 30, 2);
  finish_record(record, fixed_and_tail.substr(kCentralRecordSize, name_length),
                fixed_and_tail.substr(kCentralRecordSize + name_length, extra_length),
                /*with_offset=*/true);
  return record;
}

std::optional<std::string> entry_name_text(std::string_view raw, std::uint16_t flags,
                                           std::string_view extra) {
  if ((flags & kUtf8NameFlag) != 0) {
    if (!is_valid_utf8(raw))
      return std::nullopt;
    return std::string(raw);
  }
  if (auto unicode = unicode_path(raw, extra)) {
    if (unicode->empty())
      return std::nullopt;
    return unicode;
  }
  if (is_valid_utf8(raw))
    return std::string(raw);
  return cp437_to_utf8(raw);
}

}  // namespace korvale::zip
