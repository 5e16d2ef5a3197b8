// Decoding of a command's arguments from the page's JSON object, with the texts the page
// receives when an argument is missing or has the wrong type.
// Thread-safety: pure functions over the given JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "hosts/host_app.h"
#include "install/folders.h"

namespace korvale {

// How one argument type is read from JSON. decode() stores the value in `out` and returns
// nothing, or returns the reason the value does not fit, as the JSON reader words it.
template <class T>
struct ArgDecoder;

template <>
struct ArgDecoder<std::string> {
  static std::optional<std::string> decode(const Json& value, std::string& out);
};

// A signed 64-bit integer; a larger unsigned one does not fit ("expected i64").
template <>
struct ArgDecoder<std::int64_t> {
  static std::optional<std::string> decode(const Json& value, std::int64_t& out);
};

template <>
struct ArgDecoder<InstallScope> {
  static std::optional<std::string> decode(const Json& value, InstallScope& out);
};

template <>
struct ArgDecoder<HostApp> {
  static std::optional<std::string> decode(const Json& value, HostApp& out);
};

// "integer `5`", "string \"x\"", "null", "map", … : how a reader names an unexpected value.
std::string describe_json_value(const Json& value);

// Reads "invalid type: <value>, expected <what>".
std::string invalid_type(const Json& value, std::string_view expected);

// Decodes the unit-variant enum spelling in `value` against `spellings`; on success stores its
// index. Accepts the text form and the one-key object form {"spelling": null}.
std::optional<std::string> decode_enum_spelling(const Json& value,
                                                std::initializer_list<std::string_view> spellings,
                                                size_t& index);

// The arguments of one call of `command`. Arguments are decoded one at a time, in the order the
// command lists them; the first failure ends the call.
class ArgReader {
 public:
  ArgReader(std::string_view command, const Json& args) : command_(command), args_(args) {}

  // A required argument: missing, null or of the wrong type is an error.
  template <class T>
  Result<T> required(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr)
      return missing(key);
    T out{};
    if (auto reason = ArgDecoder<T>::decode(*value, out))
      return invalid(key, *reason);
    return out;
  }

  // An optional argument: missing or null yields nothing.
  template <class T>
  Result<std::optional<T>> optional(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr || value->is_null())
      return std::optional<T>();
    T out{};
    if (auto reason = ArgDecoder<T>::decode(*value, out))
      return invalid(key, *reason);
    return std::optional<T>(std::move(out));
  }

 private:
  const Json* find(std::string_view key) const;
  CommandError missing(std::string_view key) const;
  CommandError invalid(std::string_view key, std::string_view reason) const;

  std::string_view command_;
  const Json& args_;
};

}  // namespace korvale
