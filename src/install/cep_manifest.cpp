#include "install/cep_manifest.h"

#include "common/text.h"

namespace korvale {

std::optional<std::string> cep_manifest_attribute(std::string_view manifest,
                                                  std::string_view attribute) {
  if (!is_valid_utf8(manifest))
    return std::nullopt;
  const std::string opening = std::string(attribute) + "=\"";
  const size_t match = manifest.find(opening);
  if (match == std::string_view::npos)
    return std::nullopt;
  const size_t start = match + opening.size();
  const size_t end = manifest.find('"', start);
  if (end == std::string_view::npos)
    return std::nullopt;
  return std::string(manifest.substr(start, end - start));
}

}  // namespace korvale
