// Finding the browser whose application-mode window shows the page: Microsoft Edge, which every
// supported Windows carries (the engine of the system web view), else Google Chrome.
// Thread-safety: every function may be called from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvale::windows {

enum class BrowserKind { kEdge, kChrome };

struct BrowserProgram {
  BrowserKind kind = BrowserKind::kEdge;
  std::filesystem::path path;
};

// The browser to use: Edge, found through the registry's App Paths entry "msedge.exe" (the
// current user's first, then the machine's) or in its usual installation folders; else Chrome
// ("chrome.exe") the same way. Nothing when neither is installed. Only an entry that names an
// existing file counts.
std::optional<BrowserProgram> find_browser();

// Every browser found, in the order they are tried: each existing Edge, then each existing
// Chrome, as browser_candidates() lists them, each file once.
std::vector<BrowserProgram> find_browsers();

// The places looked at for `kind`, in order: the App Paths entries first, then the usual
// folders under Program Files, Program Files (x86) and the user's local application data.
std::vector<std::filesystem::path> browser_candidates(BrowserKind kind);

// The program path of an App Paths value: surrounding quotes and blanks removed.
std::wstring app_path_from_value(std::wstring_view value);

}  // namespace korvale::windows
