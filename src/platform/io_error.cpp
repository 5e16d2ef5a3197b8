#include <string>

#include "platform/platform.h"

namespace korvale::platform {

CommandError io_error(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return CommandError::io(system_error_text(error.value()));
  }
  return CommandError::io(error.message());
}

}  // namespace korvale::platform
