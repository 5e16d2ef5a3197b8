/*
 * Turns the JSON arguments of a command into typed values, or into a text saying why they do not
 * fit. A decoder returns nullopt on success and otherwise the reason, leaving its output
 * untouched. The enum decoders share one path that yields a position in a list of spellings, which
 * each maps to its own value. ArgReader looks keys up and wraps a reason with the key and the
 * command's name.
 */
#include "app/args.h"

#include <limits>

#include <fmt/format.h>

namespace korvale {

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", json_text(value));
    case Json::value_t::string:
      return fmt::format("string {}", json_text(value));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "unexpected value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

// The JSON library keeps signed and unsigned integers apart, and is_number_integer is true for
// both, so each has its branch. A parsed 5 is unsigned and takes the second one;
// 9223372036854775808 is one above the largest int64 and is refused, as is the float 1.0.
std::optional<std::string> ArgDecoder<std::int64_t>::decode(const Json& value, std::int64_t& out) {
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    out = value.get<std::int64_t>();
    return std::nullopt;
  }
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
    out = static_cast<std::int64_t>(value.get<std::uint64_t>());
    return std::nullopt;
  }
  return invalid_type(value, "i64");
}

namespace {

// Two spellings give "`user` or `system`"; three give "one of `a`, `b`, `c`", where the still
// empty text marks the first.
std::string expected_spellings(std::initializer_list<std::string_view> spellings) {
  std::string text;
  if (spellings.size() == 2) {
    return fmt::format("`{}` or `{}`", *spellings.begin(), *(spellings.begin() + 1));
  }
  for (std::string_view spelling : spellings) {
    text += text.empty() ? "one of " : ", ";
    text += fmt::format("`{}`", spelling);
  }
  return text;
}

// The match is exact, case included; `index` is written only when a spelling matches.
std::optional<std::string> match_spelling(std::string_view text,
                                          std::initializer_list<std::string_view> spellings,
                                          size_t& index) {
  size_t i = 0;
  for (std::string_view spelling : spellings) {
    if (spelling == text) {
      index = i;
      return std::nullopt;
    }
    ++i;
  }
  return fmt::format("unknown variant `{}`, expected {}", text, expected_spellings(spellings));
}

}  // namespace

// Accepts "user" as well as {"user": null}. The key is checked before its value, so an unknown key
// is reported first; {"user": 1} gives "invalid type: integer `1`, expected unit variant". In that
// case `index` is already set, so callers must use it only on success.
std::optional<std::string> decode_enum_spelling(const Json& value,
                                                std::initializer_list<std::string_view> spellings,
                                                size_t& index) {
  if (value.is_string())
    return match_spelling(value.get_ref<const std::string&>(), spellings, index);
  if (value.is_object()) {
    if (value.size() != 1)
      return std::string("invalid value: map, expected map with a single key");
    const auto entry = value.items().begin();
    if (auto reason = match_spelling(entry.key(), spellings, index))
      return reason;
    if (!entry.value().is_null())
      return invalid_type(entry.value(), "unit variant");
    return std::nullopt;
  }
  return invalid_type(value, "string or map");
}

std::optional<std::string> ArgDecoder<std::string>::decode(const Json& value, std::string& out) {
  if (!value.is_string())
    return invalid_type(value, "a string");
  out = value.get<std::string>();
  return std::nullopt;
}

std::optional<std::string> ArgDecoder<InstallScope>::decode(const Json& value, InstallScope& out) {
  size_t index = 0;
  if (auto reason = decode_enum_spelling(value, {"user", "system"}, index))
    return reason;
  // Depends on the order of the list above: 0 is "user", 1 is "system".
  out = index == 0 ? InstallScope::kUser : InstallScope::kSystem;
  return std::nullopt;
}

std::optional<std::string> ArgDecoder<HostApp>::decode(const Json& value, HostApp& out) {
  size_t index = 0;
  if (auto reason =
          decode_enum_spelling(value,
                               {host_wire_name(kHostApps[0]), host_wire_name(kHostApps[1]),
                                host_wire_name(kHostApps[2])},
                               index))
    return reason;
  // The spellings were listed in the order of kHostApps, so the position found is also the
  // position in that array.
  out = kHostApps[index];
  return std::nullopt;
}

// Null means the key is absent or the arguments are not an object. A key present with a JSON null
// still gives a pointer, to that null value.
const Json* ArgReader::find(std::string_view key) const {
  if (!args_.is_object())
    return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

// The reason passes through invalid, so the command and key appear twice: "invalid args `url` for
// command `get`: command get missing required key url".
CommandError ArgReader::missing(std::string_view key) const {
  return invalid(key, fmt::format("command {} missing required key {}", command_, key));
}

CommandError ArgReader::invalid(std::string_view key, std::string_view reason) const {
  return CommandError::message(
      fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason));
}

}  // namespace korvale
