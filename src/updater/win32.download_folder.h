// Where the Windows update downloads its setup before running it: %TEMP%\korvale-launcher-update.
// The program that the setup starts removes the folder once it runs.
// Thread-safety: may be called from any thread.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace korvale::updater {

// The folder; an io error when the temporary folder cannot be read.
Result<std::filesystem::path> update_download_folder();

}  // namespace korvale::updater
