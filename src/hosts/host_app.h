// The Adobe host applications the launcher serves, with their fixed constants.
// Thread-safety: constants and pure functions.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace korvale {

enum class HostApp { kPremiere, kAfterEffects, kPhotoshop };

// Every host, in the order in which hosts are always handled and reported.
inline constexpr std::array<HostApp, 3> kHostApps = {HostApp::kPremiere, HostApp::kAfterEffects,
                                                     HostApp::kPhotoshop};

// The wire spelling: "premiere", "afterEffects" or "photoshop".
std::string_view host_wire_name(HostApp host);

// The host whose wire spelling is exactly `text` (case-sensitive), or nothing.
std::optional<HostApp> parse_host_wire_name(std::string_view text);

// The name shown to the user and used in error texts, e.g. "Adobe Premiere Pro".
std::string_view host_display_name(HostApp host);

// The key under HKEY_LOCAL_MACHINE\SOFTWARE\Adobe that registers the host, e.g. "Premiere Pro".
std::string_view host_registry_product_key(HostApp host);

// The host's name in the "host not detected" text, e.g. "AfterEffects".
std::string_view host_diagnostic_name(HostApp host);

// The executable's Windows path relative to the install folder, e.g. "Support Files\AfterFX.exe".
std::string_view host_executable_path(HostApp host);

}  // namespace korvale
