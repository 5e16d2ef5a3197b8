// The Wine prefix whose Windows installation the Linux backend manages.
// Thread-safety: pure lookups of the environment and the file system.
#pragma once

#include <filesystem>
#include <string>

namespace korvale::platform::wine {

// $WINEPREFIX when set and non-empty, else ~/.wine.
std::filesystem::path prefix_dir();

// True when the prefix holds its machine hive (system.reg), i.e. it has been initialised.
bool prefix_exists();

// The Windows user name Wine uses inside the prefix: $USER, else the account name.
std::string user_name();

}  // namespace korvale::platform::wine
