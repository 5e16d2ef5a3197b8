// The error for an extension folder that cannot be replaced or removed because another program
// holds a file in it: on Windows an Adobe host that has the extension's panel loaded. The text
// names the hosts to close, taken from the extension's own CEP manifest.
// Thread-safety: stateless.
#pragma once

#include <filesystem>
#include <system_error>

#include "common/command_error.h"

namespace korvale {

// An io error: "<folder> is in use by another program (<system text>); close <hosts> and try
// again", where <hosts> are the display names of the hosts that the folder's CSXS/manifest.xml
// lists (<Host Name="PPRO" …/>, in the launcher's order of hosts), or "the Adobe application that
// uses it" when it names none of them or cannot be read.
CommandError folder_in_use_error(const std::filesystem::path& folder, const std::error_code& error);

}  // namespace korvale
