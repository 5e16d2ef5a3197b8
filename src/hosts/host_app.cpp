/*
 * Keeps the fixed names and paths of the supported host programs in one table, read by the
 * accessors through constants(). The views they return point at string literals, so they stay
 * valid for the whole run.
 */
#include "hosts/host_app.h"

#include <cstdlib>

namespace korvale {
namespace {

struct HostConstants {
  std::string_view wire_name;
  std::string_view display_name;
  std::string_view registry_product_key;
  std::string_view diagnostic_name;
  std::string_view executable_path;
};

// Rows must follow the numeric order of HostApp, because the enum value is the index; a swapped
// row would silently give one host another's names.
constexpr std::array<HostConstants, 3> kConstants = {{
    {"premiere", "Adobe Premiere Pro", "Premiere Pro", "Premiere", "Adobe Premiere Pro.exe"},
    {"afterEffects", "Adobe After Effects", "After Effects", "AfterEffects",
     "Support Files\\AfterFX.exe"},
    {"photoshop", "Adobe Photoshop", "Photoshop", "Photoshop", "Photoshop.exe"},
}};

const HostConstants& constants(HostApp host) {
  const auto index = static_cast<size_t>(host);
  // A negative value is caught too, since the cast makes it huge.
  if (index >= kConstants.size())
    std::abort();  // an enum value outside the three hosts is a broken invariant
  return kConstants[index];
}

}  // namespace

std::string_view host_wire_name(HostApp host) {
  return constants(host).wire_name;
}

std::optional<HostApp> parse_host_wire_name(std::string_view text) {
  // The match is exact, including case: "photoshop" is found, "Photoshop" gives nothing.
  for (const HostApp host : kHostApps) {
    if (host_wire_name(host) == text)
      return host;
  }
  return std::nullopt;
}

std::string_view host_display_name(HostApp host) {
  return constants(host).display_name;
}

std::string_view host_registry_product_key(HostApp host) {
  return constants(host).registry_product_key;
}

std::string_view host_diagnostic_name(HostApp host) {
  return constants(host).diagnostic_name;
}

std::string_view host_executable_path(HostApp host) {
  return constants(host).executable_path;
}

}  // namespace korvale
