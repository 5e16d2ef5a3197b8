// How a failure's stable code travels beside its text in a page answer.
// Thread-safety: pure function.
#pragma once

#include "common/command_error.h"
#include "common/json.h"

namespace korvale {

// Adds "code" and "params" (an object of texts) to `answer` when `error` has a code; an error
// without one leaves `answer` as it is, so its text alone is the answer.
inline void add_error_code(Json& answer, const CommandError& error) {
  if (error.code().empty())
    return;
  answer["code"] = error.code();
  Json params = Json::object();
  for (const auto& [name, value] : error.params())
    params[name] = value;
  answer["params"] = std::move(params);
}

}  // namespace korvale
