#include "common/windows_path.h"

namespace korvale {

std::string windows_join(std::string_view base, std::string_view leaf) {
  std::string joined(base);
  if (!joined.empty() && joined.back() != '\\' && joined.back() != '/')
    joined += '\\';
  joined += leaf;
  return joined;
}

}  // namespace korvale
