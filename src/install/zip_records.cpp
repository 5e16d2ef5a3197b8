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

}  // namespace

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
