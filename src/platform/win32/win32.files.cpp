#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cerrno>
#include <memory>

#include "platform/platform.h"
#include "platform/win32/win32_text.h"

namespace korvale::platform {
namespace {

struct LocalFreeDeleter {
  void operator()(wchar_t** arguments) const { LocalFree(arguments); }
};

}  // namespace

std::FILE* open_file(const std::filesystem::path& file, const char* mode) {
  const auto wide_mode = win32::to_wide(mode);
  if (!wide_mode) {
    errno = EINVAL;
    return nullptr;
  }
  return _wfopen(file.c_str(), wide_mode->c_str());
}

int compare_file_names(std::string_view a, std::string_view b) {
  const auto wide_a = win32::to_wide(a);
  const auto wide_b = win32::to_wide(b);
  // Ill-formed UTF-8 names no Windows file; such texts sort after every name, by their bytes.
  if (!wide_a || !wide_b) {
    if (wide_a || wide_b)
      return wide_a ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
  }
  // The ordinal comparison with case ignored is the one NTFS makes (its upper-case table), with
  // no regard to the user's language.
  const int result = CompareStringOrdinal(wide_a->data(), static_cast<int>(wide_a->size()),
                                          wide_b->data(), static_cast<int>(wide_b->size()), TRUE);
  return result == CSTR_LESS_THAN ? -1 : result == CSTR_GREATER_THAN ? 1 : 0;
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalFreeDeleter> wide(
      CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> arguments;
  if (!wide) {
    // Without the UTF-16 command line the code-page texts are the best there is.
    for (int index = 1; index < argc; ++index)
      arguments.emplace_back(argv[index]);
    return arguments;
  }
  for (int index = 1; index < count; ++index)
    arguments.push_back(win32::to_utf8(wide.get()[index]));
  return arguments;
}

}  // namespace korvale::platform
