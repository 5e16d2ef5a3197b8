/*
 * Builds an ordered list of places where a browser may be installed, from the registry and from
 * environment folders, and keeps those that exist. browser_candidates() only assembles paths, so
 * its list may name missing or repeated files; find_browsers() filters it, and find_browser()
 * takes the first that is left. A failed registry or environment lookup just adds no candidate.
 */
#include <windows.h>

#include <algorithm>
#include <system_error>

#include "windows/browser_locator.h"

namespace korvale::windows {
namespace {

constexpr const wchar_t* kAppPaths = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

struct BrowserNames {
  const wchar_t* executable;
  const wchar_t* folder;  // below Program Files or the local application data
};

BrowserNames names_of(BrowserKind kind) {
  if (kind == BrowserKind::kEdge)
    return {L"msedge.exe", L"Microsoft\\Edge\\Application"};
  return {L"chrome.exe", L"Google\\Chrome\\Application"};
}

// The default value of App Paths\<executable> in `root`, with environment references expanded.
std::optional<std::wstring> app_path_value(HKEY root, const wchar_t* executable) {
  const std::wstring key = std::wstring(kAppPaths) + executable;
  DWORD size = 0;
  // REG_SZ or REG_EXPAND_SZ; the latter comes back expanded.
  const DWORD flags = RRF_RT_REG_SZ;
  if (RegGetValueW(root, key.c_str(), nullptr, flags, nullptr, nullptr, &size) != ERROR_SUCCESS)
    return std::nullopt;
  // The first call gave the size in bytes, so it is divided into characters, with one to spare:
  // 100 bytes make room for 51. The second call takes the room in bytes again.
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(root, key.c_str(), nullptr, flags, nullptr, value.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Cuts the value at its first null, which drops the terminator and the spare room; left in, they
  // would become part of the path.
  value.resize(wcsnlen(value.c_str(), value.size()));
  return value;
}

std::optional<std::wstring> environment(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0)
    return std::nullopt;
  std::wstring value(size, L'\0');
  // The size query counts the terminating null and the successful read does not: for "C:\Program
  // Files" the first gives 17 and the second 16, which trims the null.
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return value.empty() ? std::nullopt : std::optional<std::wstring>(value);
}

bool is_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::wstring app_path_from_value(std::wstring_view value) {
  constexpr std::wstring_view kBlanks = L" \t";
  const size_t first = value.find_first_not_of(kBlanks);
  if (first == std::wstring_view::npos)
    return {};
  value = value.substr(first, value.find_last_not_of(kBlanks) - first + 1);
  // Blanks go first, so that quotes behind them are at the ends: a blank, "C:\a.exe" in quotes and
  // a blank shrink from 12 characters to 10, then to 8. The size check keeps a lone quote from
  // being taken as a pair.
  if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"')
    value = value.substr(1, value.size() - 2);
  return std::wstring(value);
}

std::vector<std::filesystem::path> browser_candidates(BrowserKind kind) {
  const BrowserNames names = names_of(kind);
  std::vector<std::filesystem::path> candidates;
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    if (auto value = app_path_value(root, names.executable)) {
      if (std::wstring path = app_path_from_value(*value); !path.empty())
        candidates.emplace_back(path);
    }
  }
  for (const wchar_t* base : {L"ProgramFiles(x86)", L"ProgramFiles", L"LOCALAPPDATA"}) {
    if (auto folder = environment(base))
      candidates.push_back(std::filesystem::path(*folder) / names.folder / names.executable);
  }
  return candidates;
}

std::optional<BrowserProgram> find_browser() {
  std::vector<BrowserProgram> found = find_browsers();
  if (found.empty())
    return std::nullopt;
  return found.front();
}

std::vector<BrowserProgram> find_browsers() {
  std::vector<BrowserProgram> found;
  for (BrowserKind kind : {BrowserKind::kEdge, BrowserKind::kChrome}) {
    for (const std::filesystem::path& candidate : browser_candidates(kind)) {
      // Compares the files themselves, not the spelling of their paths, so an App Paths entry and
      // a usual folder that lead to one program count once. A missing candidate makes the
      // comparison fail, which reads as not seen, and is_file() then rejects it.
      const bool seen = std::any_of(found.begin(), found.end(), [&](const BrowserProgram& known) {
        std::error_code error;
        return std::filesystem::equivalent(known.path, candidate, error);
      });
      if (!seen && is_file(candidate))
        found.push_back({kind, candidate});
    }
  }
  return found;
}

}  // namespace korvale::windows
