// The JSON value used across the core. Keys keep their insertion order, so records are written
// with their keys in the order the page expects.
#pragma once

#include <nlohmann/json.hpp>

namespace korvale {

using Json = nlohmann::ordered_json;

// `value` as JSON text, as `dump` writes it, except that bytes of its strings that are not UTF-8
// (a file name from a package, a foreign system's message) become U+FFFD instead of throwing:
// every answer, event and record the program writes goes through here.
inline std::string json_text(const Json& value, int indent = -1) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace korvale
