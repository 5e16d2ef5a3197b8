#include <cstdint>

#include "common/text.h"
#include "platform/wine/wine_hive.h"

namespace korvale::platform::wine {
namespace {

constexpr std::string_view kHiveSignature = "WINE REGISTRY Version 2";

int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void skip_spaces(std::string_view text, size_t& pos) {
  while (pos < text.size() && is_space(text[pos]))
    ++pos;
}

// The code unit that the escape letter `letter` stands for, or nothing for a letter that is not
// a C-style escape.
std::optional<char16_t> control_escape(char letter) {
  switch (letter) {
    case 'a':
      return u'\a';
    case 'b':
      return u'\b';
    case 'e':
      return u'\x1b';
    case 'f':
      return u'\f';
    case 'n':
      return u'\n';
    case 'r':
      return u'\r';
    case 't':
      return u'\t';
    case 'v':
      return u'\v';
    default:
      return std::nullopt;
  }
}

// Reads the escaped text that starts at text[pos] and ends at the first unescaped `end`; `pos`
// is left just after `end`. Nothing when `end` never comes.
std::optional<std::u16string> read_escaped(std::string_view text, size_t& pos, char end) {
  std::u16string out;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == end) {
      ++pos;
      return out;
    }
    if (c != '\\' || pos + 1 >= text.size()) {
      append_utf16(out, next_code_point(text, pos));
      continue;
    }
    const char letter = text[++pos];
    if (auto control = control_escape(letter)) {
      out += *control;
      ++pos;
    } else if (letter == 'x') {
      // Up to four hex digits make one UTF-16 code unit; "\x" without a digit is a plain "x".
      unsigned unit = 0;
      int digits = 0;
      for (++pos; digits < 4 && pos < text.size() && hex_value(text[pos]) >= 0; ++digits)
        unit = unit * 16 + static_cast<unsigned>(hex_value(text[pos++]));
      out += digits == 0 ? u'x' : static_cast<char16_t>(unit);
    } else if (letter >= '0' && letter <= '7') {
      // Up to three octal digits; Wine writes NUL separators of multi-strings as "\0".
      unsigned unit = 0;
      for (int digits = 0; digits < 3 && pos < text.size() && text[pos] >= '0' && text[pos] <= '7';
           ++digits)
        unit = unit * 8 + static_cast<unsigned>(text[pos++] - '0');
      out += static_cast<char16_t>(unit);
    } else {
      // Any other escaped character stands for itself: "\\", "\"", "\[", "\]".
      append_utf16(out, next_code_point(text, pos));
    }
  }
  return std::nullopt;
}

std::vector<std::u16string> split_path(std::u16string_view path) {
  std::vector<std::u16string> components;
  size_t start = 0;
  while (start <= path.size()) {
    size_t stop = path.find(u'\\', start);
    if (stop == std::u16string_view::npos)
      stop = path.size();
    if (stop > start)
      components.emplace_back(path.substr(start, stop - start));
    start = stop + 1;
  }
  return components;
}

// The key path of a header line "[Software\\Adobe] 1767225600", split into its components.
std::optional<std::vector<std::u16string>> parse_header(std::string_view line) {
  size_t pos = 1;
  auto path = read_escaped(line, pos, ']');
  if (!path)
    return std::nullopt;
  return split_path(*path);
}

char16_t fold_ascii(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// A quick look at a header's raw text: false when it certainly names neither the key
// `joined_target` (components joined by single backslashes) nor one of its descendants. Plain
// ASCII is compared directly; at anything else the header has to be parsed in full. Large hives
// hold thousands of headers, and this spares unescaping nearly all of them.
bool header_may_match(std::string_view line, std::u16string_view joined_target) {
  size_t pos = 1;
  for (size_t t = 0; t < joined_target.size(); ++t) {
    if (pos >= line.size() || line[pos] == ']')
      return false;  // unterminated, or an ancestor of the target
    const char c = line[pos];
    if (c == '\\') {
      const bool separator = pos + 1 < line.size() && line[pos + 1] == '\\';
      if (!separator || joined_target[t] != u'\\')
        return true;
      pos += 2;
      continue;
    }
    if (static_cast<unsigned char>(c) >= 0x80)
      return true;
    if (fold_ascii(static_cast<char16_t>(c)) != fold_ascii(joined_target[t]))
      return false;
    ++pos;
  }
  return true;
}

bool starts_with_path(const std::vector<std::u16string>& path,
                      const std::vector<std::u16string>& prefix) {
  if (path.size() < prefix.size())
    return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (!registry_names_equal(path[i], prefix[i]))
      return false;
  }
  return true;
}

std::vector<std::uint8_t> utf16_bytes(std::u16string_view units) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(units.size() * 2);
  for (const char16_t unit : units) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

// A hex number of one to `max_digits` digits at text[pos], moving past it.
std::optional<std::uint32_t> read_hex_number(std::string_view text, size_t& pos, int max_digits) {
  std::uint32_t number = 0;
  int digits = 0;
  for (; digits < max_digits && pos < text.size() && hex_value(text[pos]) >= 0; ++digits)
    number = number * 16 + static_cast<std::uint32_t>(hex_value(text[pos++]));
  if (digits == 0)
    return std::nullopt;
  return number;
}

// "01,02, 3f" (continuations already joined): the bytes, or nothing when malformed.
std::optional<std::vector<std::uint8_t>> parse_hex_bytes(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  size_t pos = 0;
  skip_spaces(text, pos);
  while (pos < text.size()) {
    auto byte = read_hex_number(text, pos, 2);
    if (!byte)
      return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(*byte));
    skip_spaces(text, pos);
    if (pos < text.size()) {
      if (text[pos] != ',')
        return std::nullopt;
      ++pos;
      skip_spaces(text, pos);
    }
  }
  return bytes;
}

// The value data after "=": a quoted text, str(N):"…", dword:…, hex:… or hex(N):….
std::optional<RegistryValue> parse_value_data(std::string_view data) {
  std::uint32_t type = static_cast<std::uint32_t>(RegistryType::kSz);
  size_t pos = 0;
  const bool typed_text = data.starts_with("str(");
  const bool typed_hex = data.starts_with("hex(");
  if (typed_text || typed_hex) {
    pos = 4;
    auto number = read_hex_number(data, pos, 8);
    if (!number || data.substr(pos, 2) != "):")
      return std::nullopt;
    type = *number;
    pos += 2;
  } else if (data.starts_with("str:")) {
    pos = 4;
  }
  if (typed_hex || data.starts_with("hex:")) {
    if (!typed_hex)
      type = static_cast<std::uint32_t>(RegistryType::kBinary);
    auto bytes = parse_hex_bytes(data.substr(typed_hex ? pos : 4));
    if (!bytes)
      return std::nullopt;
    return RegistryValue{type, std::move(*bytes)};
  }
  if (data.starts_with("dword:")) {
    pos = 6;
    auto number = read_hex_number(data, pos, 8);
    skip_spaces(data, pos);
    if (!number || pos != data.size())
      return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (int shift = 0; shift < 32; shift += 8)
      bytes.push_back(static_cast<std::uint8_t>(*number >> shift));
    return RegistryValue{static_cast<std::uint32_t>(RegistryType::kDword), std::move(bytes)};
  }
  if (pos >= data.size() || data[pos] != '"')
    return std::nullopt;
  ++pos;
  auto text = read_escaped(data, pos, '"');
  if (!text)
    return std::nullopt;
  text->push_back(u'\0');  // the terminator is stored but not written
  return RegistryValue{type, utf16_bytes(*text)};
}

struct NamedValue {
  std::u16string name;
  RegistryValue value;
};

// A value line: "name"=data or @=data.
std::optional<NamedValue> parse_value_line(std::string_view line) {
  NamedValue parsed;
  size_t pos = 1;
  if (line.front() == '"') {
    auto name = read_escaped(line, pos, '"');
    if (!name)
      return std::nullopt;
    parsed.name = std::move(*name);
  }
  skip_spaces(line, pos);
  if (pos >= line.size() || line[pos] != '=')
    return std::nullopt;
  ++pos;
  skip_spaces(line, pos);
  auto value = parse_value_data(line.substr(pos));
  if (!value)
    return std::nullopt;
  parsed.value = std::move(*value);
  return parsed;
}

// Hands out the hive's lines without their line ends.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  std::optional<std::string_view> next() {
    if (pos_ >= text_.size())
      return std::nullopt;
    size_t stop = text_.find('\n', pos_);
    if (stop == std::string_view::npos)
      stop = text_.size();
    std::string_view line = text_.substr(pos_, stop - pos_);
    pos_ = stop + 1;
    if (line.ends_with('\r'))
      line.remove_suffix(1);
    return line;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

std::string_view trim_right(std::string_view text) {
  while (!text.empty() && is_space(text.back()))
    text.remove_suffix(1);
  return text;
}

// The value line `first` with its continuation lines: while the data ends in a backslash, the
// next line (without its indentation) carries on where the backslash stood.
std::string logical_value_line(std::string_view first, LineReader& lines) {
  std::string logical(trim_right(first));
  while (logical.ends_with('\\')) {
    auto next = lines.next();
    if (!next)
      break;
    logical.pop_back();
    size_t pos = 0;
    skip_spaces(*next, pos);
    logical += trim_right(next->substr(pos));
  }
  return logical;
}

void add_subkey(std::vector<std::u16string>& subkeys, const std::u16string& name) {
  for (const std::u16string& known : subkeys) {
    if (registry_names_equal(known, name))
      return;
  }
  subkeys.push_back(name);
}

void set_value(std::vector<std::pair<std::u16string, RegistryValue>>& values, NamedValue parsed) {
  for (auto& [name, value] : values) {
    if (registry_names_equal(name, parsed.name)) {
      value = std::move(parsed.value);
      return;
    }
  }
  values.emplace_back(std::move(parsed.name), std::move(parsed.value));
}

}  // namespace

bool registry_names_equal(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold_ascii(a[i]) != fold_ascii(b[i]))
      return false;
  }
  return true;
}

const RegistryValue* HiveKey::find_value(std::u16string_view name) const {
  for (const auto& [value_name, value] : values) {
    if (registry_names_equal(value_name, name))
      return &value;
  }
  return nullptr;
}

std::optional<HiveKey> read_hive_key(std::string_view hive_text, std::string_view path) {
  LineReader lines(hive_text);
  const auto signature = lines.next();
  if (!signature || !signature->starts_with(kHiveSignature))
    return std::nullopt;  // Wine ignores a hive of unknown format too

  const std::vector<std::u16string> target = split_path(utf8_to_utf16_lossy(path));
  std::u16string joined_target;
  for (const std::u16string& component : target)
    joined_target += (joined_target.empty() ? u"" : u"\\") + component;
  bool found = target.empty();
  bool in_target = false;
  HiveKey key;
  while (auto line = lines.next()) {
    if (line->starts_with('[')) {
      in_target = false;
      if (!header_may_match(*line, joined_target))
        continue;
      auto components = parse_header(*line);
      if (!components || !starts_with_path(*components, target))
        continue;
      found = true;
      if (components->size() == target.size()) {
        in_target = true;
      } else {
        add_subkey(key.subkeys, (*components)[target.size()]);
      }
      continue;
    }
    if (!in_target || line->empty() || (line->front() != '"' && line->front() != '@'))
      continue;  // another key's values, a comment, metadata ("#time=…") or a blank line
    if (auto parsed = parse_value_line(logical_value_line(*line, lines)))
      set_value(key.values, std::move(*parsed));
  }
  if (!found)
    return std::nullopt;
  return key;
}

}  // namespace korvale::platform::wine
