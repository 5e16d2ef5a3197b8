#include <system_error>

#include <fmt/format.h>

#include "platform/platform.h"

namespace korvale::platform {

std::string system_error_text(int code) {
  return fmt::format("{} (os error {})", std::system_category().message(code), code);
}

// The system's texts here have no placeholders.
std::string system_error_text(int code, std::string_view /*subject*/) {
  return system_error_text(code);
}

}  // namespace korvale::platform
