#include "install/entry_path.h"

#include <string>
#include <type_traits>
#include <vector>

#include "common/text.h"
#include "common/windows_path.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// One name component as a path. Where paths are UTF-16 (Windows) the conversion would throw on
// ill-formed UTF-8, so such bytes become U+FFFD there; elsewhere the bytes are kept as they are.
fs::path component_path(std::string_view component) {
  if constexpr (std::is_same_v<fs::path::value_type, wchar_t>) {
    const std::string text = utf8_lossy(component);
    return fs::path(std::u8string(text.begin(), text.end()));
  } else {
    return fs::path(std::u8string(component.begin(), component.end()));
  }
}

}  // namespace

std::optional<fs::path> entry_relative_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos)
    return std::nullopt;
  if (!name.empty() && is_separator(name.front()))
    return std::nullopt;  // a root, or the start of a UNC or device prefix
  // A drive ("C:x", "a/C:/x") anywhere would make Windows resolve the rest against that drive,
  // and "file:stream" names a stream of another file; no file name may hold a colon.
  if (name.find(':') != std::string_view::npos)
    return std::nullopt;

  std::vector<std::string_view> components;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !is_separator(name[end]))
      ++end;
    const std::string_view component = name.substr(start, end - start);
    if (component == "..") {
      if (components.empty())
        return std::nullopt;
      components.pop_back();
    } else if (!component.empty() && component != ".") {
      components.push_back(component);
    }
    start = end + 1;
  }

  fs::path relative;
  for (std::string_view component : components)
    relative /= component_path(component);
  return relative;
}

std::optional<std::string> windows_device_component(const fs::path& relative) {
  for (const fs::path& component : relative) {
    std::string text = path_text(component);
    if (is_windows_device_name(text))
      return text;
  }
  return std::nullopt;
}

}  // namespace korvale
