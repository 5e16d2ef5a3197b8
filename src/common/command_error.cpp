/*
 * Builds an error's one-line text by putting a prefix for its kind before the detail.
 */
#include "common/command_error.h"

namespace korvale {

std::string CommandError::text() const {
  switch (kind_) {
    case ErrorKind::kIo:
      return "io: " + detail_;
    case ErrorKind::kHttp:
      return "http: " + detail_;
    case ErrorKind::kZip:
      return "zip: " + detail_;
    case ErrorKind::kJson:
      return "json: " + detail_;
    case ErrorKind::kCancelled:
      return "cancelled";
    case ErrorKind::kMessage:
      return detail_;
  }
  // Reached only if kind_ holds none of the enumerators.
  return detail_;
}

}  // namespace korvale
