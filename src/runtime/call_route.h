// CallRoute: one handler of page calls in a transport's chain (core commands, shell
// facilities). It returns false, without answering, for a name it does not know; the transport
// then tries the next route and finally answers "Command <name> not found".
#pragma once

#include <functional>
#include <string_view>

#include "common/json.h"
#include "runtime/responder.h"

namespace korvale {

using CallRoute =
    std::function<bool(std::string_view name, const Json& args, Responder& responder)>;

}  // namespace korvale
