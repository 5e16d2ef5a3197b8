/*
 * Converts text between UTF-8, UTF-16, native paths and forms meant for people. The UTF-8 readers
 * rest on sequence_length(): the sign of its result tells well-formed from ill-formed, and its
 * magnitude, never zero, is how far to advance, so their loops always end. The lossy converters
 * put U+FFFD where input is malformed and carry on, while utf8_to_utf16() checks first and returns
 * nothing. Path texts go through the lossy converters too, so a path with odd bytes still yields
 * text that can be shown.
 */
#include "common/text.h"

#include <cmath>
#include <cstdint>
#include <iterator>

#include <fmt/format.h>

namespace korvale {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence starting at `pos`, or the length of its maximal
// ill-formed subpart negated (at least 1), following the Unicode recommendation for U+FFFD.
int sequence_length(std::string_view s, size_t pos) {
  // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and pass
  // for ASCII below.
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = byte(pos);
  if (lead < 0x80)
    return 1;
  int needed = 0;
  // These bounds apply to the second byte only. Narrowing them for E0, ED, F0 and F4 rules out
  // overlong forms, surrogates and values above U+10FFFF. For example, E0 80 fails at once because
  // 0x80 is below 0xA0, giving -1.
  uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0)
      low = 0xA0;
    if (lead == 0xED)
      high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0)
      low = 0x90;
    if (lead == 0xF4)
      high = 0x8F;
  } else {
    // A stray continuation byte (80-BF), C0, C1 or F5-FF can't start a sequence, so it is skipped
    // alone.
    return -1;
  }
  // A failure at byte i returns -i, covering just the bytes accepted so far; the offending byte is
  // read again as a possible lead. Text ending in E2 82 gives -2, so both bytes become a single
  // U+FFFD.
  for (int i = 1; i <= needed; ++i) {
    if (pos + i >= s.size())
      return -i;
    const uint8_t b = byte(pos + i);
    const uint8_t lo = i == 1 ? low : 0x80;
    const uint8_t hi = i == 1 ? high : 0xBF;
    if (b < lo || b > hi)
      return -i;
  }
  return needed + 1;
}

bool is_high_surrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low_surrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

// The caller must pass a valid code point, as surrogates and values above U+10FFFF are not
// checked. U+20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  for (size_t pos = 0; pos < bytes.size();) {
    const int length = sequence_length(bytes, pos);
    if (length < 0)
      return false;
    pos += static_cast<size_t>(length);
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t pos = 0; pos < bytes.size();) {
    const int length = sequence_length(bytes, pos);
    if (length > 0) {
      out.append(bytes.substr(pos, static_cast<size_t>(length)));
      pos += static_cast<size_t>(length);
    } else {
      out.append(kReplacement);
      pos += static_cast<size_t>(-length);
    }
  }
  return out;
}

bool is_unsafe_code_point(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

namespace {

// The code point of the well-formed sequence of `length` bytes at the start of `bytes`.
char32_t decode(std::string_view bytes, int length) {
  const auto byte = [&](int i) { return static_cast<char32_t>(static_cast<uint8_t>(bytes[i])); };
  if (length == 1)
    return byte(0);
  // The shift keeps the lead byte's payload bits: 0x1F, 0x0F and 0x07 for lengths 2, 3 and 4.
  // Length 1 returns earlier because 0x3F would cut ASCII short, turning 0x41 into 0x01.
  char32_t cp = byte(0) & (0x7F >> length);
  for (int i = 1; i < length; ++i)
    cp = (cp << 6) | (byte(i) & 0x3F);
  return cp;
}

}  // namespace

bool has_unsafe_code_point(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const int length = sequence_length(text, pos);
    // The length test must come first, since decode() needs a positive length. Ill-formed bytes
    // are stepped over and don't count as unsafe.
    if (length > 0 && is_unsafe_code_point(decode(text.substr(pos), length)))
      return true;
    pos += static_cast<size_t>(length > 0 ? length : -length);
  }
  return false;
}

std::string printable_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const int length = sequence_length(text, pos);
    if (length < 0) {
      out.append(kReplacement);
      pos += static_cast<size_t>(-length);
      continue;
    }
    const char32_t cp = decode(text.substr(pos), length);
    if (is_unsafe_code_point(cp))
      out += fmt::format("\\u{:04X}", static_cast<std::uint32_t>(cp));
    else
      out.append(text.substr(pos, static_cast<size_t>(length)));
    pos += static_cast<size_t>(length);
  }
  return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    // The bounds check comes before the look at the next unit, so a high surrogate at the end
    // falls to the replacement branch. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
    if (is_high_surrogate(unit) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      const char32_t cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                          (static_cast<char32_t>(units[i + 1]) - 0xDC00);
      append_utf8(out, cp);
      ++i;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      out.append(kReplacement);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

char32_t next_code_point(std::string_view bytes, size_t& pos) {
  const int length = sequence_length(bytes, pos);
  if (length < 0) {
    pos += static_cast<size_t>(-length);
    return U'\uFFFD';
  }
  // Indexed by sequence length; entry 0 only fills the slot, as length is at least 1 here.
  constexpr char32_t kLeadBits[] = {0x7F, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t cp = static_cast<uint8_t>(bytes[pos]) & kLeadBits[length];
  for (int i = 1; i < length; ++i)
    cp = (cp << 6) | (static_cast<uint8_t>(bytes[pos + static_cast<size_t>(i)]) & 0x3F);
  pos += static_cast<size_t>(length);
  return cp;
}

void append_utf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
    return;
  }
  // Leaves at most 20 bits, split ten and ten: U+1F600 becomes 0xF600, then D83D and DE00.
  cp -= 0x10000;
  out += static_cast<char16_t>(0xD800 + (cp >> 10));
  out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
}

std::u16string utf8_to_utf16_lossy(std::string_view bytes) {
  std::u16string out;
  // Enough for the whole result: no sequence, well-formed or not, yields more units than it has
  // bytes.
  out.reserve(bytes.size());
  for (size_t pos = 0; pos < bytes.size();)
    append_utf16(out, next_code_point(bytes, pos));
  return out;
}

std::optional<std::u16string> utf8_to_utf16(std::string_view bytes) {
  // Checked beforehand because afterwards a replacement couldn't be told from a U+FFFD that was in
  // the input.
  if (!is_valid_utf8(bytes))
    return std::nullopt;
  return utf8_to_utf16_lossy(bytes);
}

bool is_valid_utf16(std::u16string_view units) {
  for (size_t i = 0; i < units.size(); ++i) {
    if (is_high_surrogate(units[i]) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      ++i;
    } else if (is_high_surrogate(units[i]) || is_low_surrogate(units[i])) {
      return false;
    }
  }
  return true;
}

namespace {

// On Windows the native form is UTF-16; elsewhere it is bytes that may not be UTF-8.
template <class Native>
std::string native_text(const Native& native) {
  // Being in a template, the branch not taken is never instantiated, so each platform compiles
  // only the one that fits its path type.
  if constexpr (sizeof(typename Native::value_type) == 2) {
    return utf16_to_utf8_lossy(
        std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
  } else {
    return utf8_lossy(native);
  }
}

}  // namespace

std::string path_text(const std::filesystem::path& path) {
  return native_text(path.native());
}

std::string generic_path_text(const std::filesystem::path& relative) {
  // Needs a relative path: the root of "/usr" is a component of its own, which would give "//usr".
  std::string text;
  for (const std::filesystem::path& name : relative)
    text += (text.empty() ? "" : "/") + path_text(name);
  return text;
}

std::string byte_size_text(std::uint64_t bytes) {
  constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1024)
    return fmt::format("{} bytes", bytes);
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  // The first division happens before the loop test, so unit 0 is already KiB; 1536 bytes gives
  // 1.5 KiB.
  for (value /= 1024; value >= 1024 && unit + 1 < std::size(kUnits); value /= 1024)
    ++unit;
  // Whole numbers without a decimal: "4 MiB" rather than "4.0 MiB".
  const double rounded = std::round(value * 10) / 10;
  // Tests the rounded value, so 1065 bytes (1.04 KiB) reads "1 KiB".
  if (rounded == std::floor(rounded))
    return fmt::format("{:.0f} {}", rounded, kUnits[unit]);
  return fmt::format("{:.1f} {}", rounded, kUnits[unit]);
}

std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace korvale
