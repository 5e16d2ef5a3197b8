// The raw entry names of a ZIP archive's central directory. The archive reader hands names out
// as C texts with any NUL replaced, so a name that holds a NUL can only be recognised here.
// Thread-safety: stateless.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvale {

// The name bytes of every central-directory entry of `archive`, in directory order (ZIP64
// included). Nothing when the directory cannot be located or read.
std::optional<std::vector<std::string>> read_central_directory_names(
    const std::filesystem::path& archive);

}  // namespace korvale
