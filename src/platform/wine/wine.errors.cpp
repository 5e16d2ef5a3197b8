/*
 * Turns a system error number into the system's message followed by the number itself.
 */
#include <system_error>

#include <fmt/format.h>

#include "platform/platform.h"

namespace korvale::platform {

std::string system_error_text(int code) {
  return fmt::format("{} (os error {})", std::system_category().message(code), code);
}

}  // namespace korvale::platform
