#include "install/cep_manifest.h"

#include "common/text.h"

namespace korvale {
namespace {

bool is_xml_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The value of the attribute `name` in the element text `element` ("<Host Name=… …>").
std::optional<std::string_view> element_attribute(std::string_view element, std::string_view name) {
  const std::string opening = std::string(name) + "=\"";
  for (size_t match = element.find(opening); match != std::string_view::npos;
       match = element.find(opening, match + 1)) {
    if (match == 0 || !is_xml_space(element[match - 1]))
      continue;
    const size_t start = match + opening.size();
    const size_t end = element.find('"', start);
    if (end == std::string_view::npos)
      return std::nullopt;
    return element.substr(start, end - start);
  }
  return std::nullopt;
}

std::optional<HostApp> host_of_cep_code(std::string_view code) {
  if (code == "PPRO")
    return HostApp::kPremiere;
  if (code == "AEFT")
    return HostApp::kAfterEffects;
  if (code == "PHSP" || code == "PHXS")
    return HostApp::kPhotoshop;
  return std::nullopt;
}

}  // namespace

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

std::set<HostApp> cep_manifest_hosts(std::string_view manifest) {
  std::set<HostApp> hosts;
  if (!is_valid_utf8(manifest))
    return hosts;
  constexpr std::string_view kElement = "<Host";
  for (size_t start = manifest.find(kElement); start != std::string_view::npos;
       start = manifest.find(kElement, start + kElement.size())) {
    const size_t after = start + kElement.size();
    // "<Hosts>" is the list around them.
    if (after >= manifest.size() || !is_xml_space(manifest[after]))
      continue;
    const std::string_view element = manifest.substr(start, manifest.find('>', start) - start);
    if (auto code = element_attribute(element, "Name")) {
      if (auto host = host_of_cep_code(*code))
        hosts.insert(*host);
    }
  }
  return hosts;
}

}  // namespace korvale
