// The JSON value used across the core. Keys keep their insertion order, so records are written
// with their keys in the order the page expects.
#pragma once

#include <nlohmann/json.hpp>

namespace korvale {

using Json = nlohmann::ordered_json;

}  // namespace korvale
