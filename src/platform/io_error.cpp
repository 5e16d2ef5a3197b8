#include <string>

#include "platform/platform.h"

namespace korvale::platform {

CommandError io_error(const std::error_code& error) {
  if (error.category() == std::system_category())
    return CommandError::io(system_error_text(error.value()));
  if (error.category() == std::generic_category()) {
#ifdef _WIN32
    // The C runtime's errno values are not Windows error codes: looked up as one they would
    // name an unrelated system message (errno 20, "not a directory", is ERROR_BAD_UNIT).
    return CommandError::io(error.message());
#else
    return CommandError::io(system_error_text(error.value()));
#endif
  }
  return CommandError::io(error.message());
}

}  // namespace korvale::platform
