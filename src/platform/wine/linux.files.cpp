/*
 * Passes paths, names and arguments on as they are, without converting their text.
 */
#include <algorithm>

#include "platform/platform.h"

namespace korvale::platform {

std::FILE* open_file(const std::filesystem::path& file, const char* mode) {
  return std::fopen(file.c_str(), mode);
}

int compare_file_names(std::string_view a, std::string_view b) {
  return a.compare(b);
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  // With argc 0 both ends are argv, so the list is empty.
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

}  // namespace korvale::platform
