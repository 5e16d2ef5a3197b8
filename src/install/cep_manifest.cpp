/*
 * Pulls values out of manifest text by plain searching, along two paths. The single attribute
 * lookup scans the raw text, while the host list first drops comments, then cuts out each host
 * element and reads its attributes with a more tolerant scan; the set of hosts is built from that
 * list. Values are returned as written, so XML entities stay undecoded.
 */
#include "install/cep_manifest.h"

#include "common/text.h"

namespace korvale {
namespace {

bool is_xml_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// `text` without its <!-- … --> comments (an unclosed one runs to the end).
std::string without_comments(std::string_view text) {
  std::string result;
  for (;;) {
    const size_t start = text.find("<!--");
    // With no comment left, `start` is npos and this appends the whole rest, so it has to come
    // before the return.
    result += text.substr(0, start);
    if (start == std::string_view::npos)
      return result;
    // Searching past the four opening characters keeps "<!-->" from closing itself with its own
    // dashes.
    const size_t end = text.find("-->", start + 4);
    if (end == std::string_view::npos)
      return result;
    text.remove_prefix(end + 3);
  }
}

// The value of the attribute `name` in the element text `element` ("<Host Name=… …>"), in double
// or single quotes.
std::optional<std::string> element_attribute(std::string_view element, std::string_view name) {
  for (size_t match = element.find(name); match != std::string_view::npos;
       match = element.find(name, match + 1)) {
    // Without a space before it, the match is the tail of a longer name, as "Name" is in
    // "HostName". A longer name that merely begins with it fails the "=" test below.
    if (match == 0 || !is_xml_space(element[match - 1]))
      continue;
    size_t at = match + name.size();
    while (at < element.size() && is_xml_space(element[at]))
      ++at;
    if (at >= element.size() || element[at] != '=')
      continue;
    ++at;
    while (at < element.size() && is_xml_space(element[at]))
      ++at;
    if (at >= element.size() || (element[at] != '"' && element[at] != '\''))
      continue;
    const size_t end = element.find(element[at], at + 1);
    if (end == std::string_view::npos)
      return std::nullopt;
    // `at` is on the opening quote: with quotes at 11 and 16, the value is the 4 characters from
    // 12.
    return std::string(element.substr(at + 1, end - at - 1));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> cep_manifest_attribute(std::string_view manifest,
                                                  std::string_view attribute) {
  if (!is_valid_utf8(manifest))
    return std::nullopt;
  // Unlike element_attribute(), this accepts neither spaces around "=" nor single quotes.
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

std::optional<HostApp> host_of_cep_code(std::string_view code) {
  if (code == "PPRO")
    return HostApp::kPremiere;
  if (code == "AEFT")
    return HostApp::kAfterEffects;
  if (code == "PHSP" || code == "PHXS")
    return HostApp::kPhotoshop;
  return std::nullopt;
}

std::vector<CepHost> cep_manifest_host_list(std::string_view manifest) {
  std::vector<CepHost> hosts;
  if (!is_valid_utf8(manifest))
    return hosts;
  const std::string text = without_comments(manifest);
  constexpr std::string_view kElement = "<Host";
  for (size_t start = text.find(kElement); start != std::string::npos;
       start = text.find(kElement, start + kElement.size())) {
    const size_t after = start + kElement.size();
    // "<HostList>" is the list around them.
    if (after >= text.size() || !is_xml_space(text[after]))
      continue;
    // Without a ">" the length is npos - start, which substr() cuts to the rest of the text.
    const std::string_view element =
        std::string_view(text).substr(start, text.find('>', start) - start);
    auto code = element_attribute(element, "Name");
    if (!code || code->empty())
      continue;
    CepHost host{*code, element_attribute(element, "Version").value_or(""),
                 host_of_cep_code(*code)};
    hosts.push_back(std::move(host));
  }
  return hosts;
}

// Being a set, the result holds Photoshop once even when both PHSP and PHXS are listed.
std::set<HostApp> cep_manifest_hosts(std::string_view manifest) {
  std::set<HostApp> hosts;
  for (const CepHost& listed : cep_manifest_host_list(manifest)) {
    if (listed.host)
      hosts.insert(*listed.host);
  }
  return hosts;
}

std::optional<std::string> cep_lowest_version(std::string_view version) {
  // "[15.0,99.9]" becomes "15.0,99.9", then "15.0"; "(,16.0]" becomes ",16.0]", then empty, so
  // nothing.
  if (!version.empty() && (version.front() == '[' || version.front() == '('))
    version.remove_prefix(1);
  version = version.substr(0, version.find(','));
  // Matters for a range without a comma: "[15.0]" still has its closing bracket here.
  if (!version.empty() && (version.back() == ']' || version.back() == ')'))
    version.remove_suffix(1);
  if (version.empty())
    return std::nullopt;
  return std::string(version);
}

}  // namespace korvale
