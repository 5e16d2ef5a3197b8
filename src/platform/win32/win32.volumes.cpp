#include <windows.h>

#include <optional>
#include <string>

#include "platform/platform.h"

namespace korvale::platform {
namespace {

// The root of the volume that holds `path` ("C:\", or a mounted folder's path).
std::optional<std::wstring> volume_root(const std::filesystem::path& path) {
  std::wstring root(MAX_PATH + 1, L'\0');
  if (!GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size())))
    return std::nullopt;
  root.resize(root.find(L'\0'));
  return root;
}

}  // namespace

bool on_same_volume(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto a_root = volume_root(a);
  const auto b_root = volume_root(b);
  return a_root && b_root &&
         CompareStringOrdinal(a_root->c_str(), -1, b_root->c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace korvale::platform
