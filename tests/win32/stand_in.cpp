/*
 * Lets tests register a replacement browser, find its executable beside the running test program,
 * and follow the log it writes. BrowserLog reads the file anew for each query, so wait_for can
 * poll count while another process is still appending.
 */
#include "win32/stand_in.h"

#include <chrono>
#include <thread>

#include "common/text.h"
#include "support/temp_dir.h"

namespace korvale::test {

namespace fs = std::filesystem;

AppPathEntry::AppPathEntry(HKEY root, const std::wstring& program, const std::wstring& value,
                           DWORD type)
    : root_(root), key_(L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + program) {
  HKEY key = nullptr;
  RegCreateKeyExW(root_, key_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  // A null name sets the default value. The size is in bytes and includes the NUL: 5 characters
  // give 12 bytes.
  RegSetValueExW(key, nullptr, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

AppPathEntry::~AppPathEntry() {
  RegDeleteTreeW(root_, key_.c_str());
  RegDeleteKeyW(root_, key_.c_str());
}

fs::path stand_in_browser() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(self).parent_path() / "korvale_stand_in_browser.exe";
}

BrowserLog::BrowserLog(fs::path folder) : folder_(std::move(folder)) {
  fs::create_directories(folder_);
  env_.set("KORVALE_STAND_IN_DIR", path_text(folder_));
}

std::string BrowserLog::text() const {
  return read_file(folder_ / "browser.log");
}

bool BrowserLog::wait_for(const std::string& prefix, size_t times) const {
  for (int waited = 0; waited < 1000; ++waited) {
    if (count(prefix) >= times)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

size_t BrowserLog::count(const std::string& prefix) const {
  // The added newline lets the first line match like the others, and a prefix in the middle of a
  // line is not counted.
  const std::string log = "\n" + text();
  size_t found = 0;
  for (size_t at = log.find("\n" + prefix); at != std::string::npos;
       at = log.find("\n" + prefix, at + 1)) {
    ++found;
  }
  return found;
}

std::string BrowserLog::line(const std::string& prefix) const {
  const std::string log = "\n" + text();
  const size_t at = log.find("\n" + prefix);
  if (at == std::string::npos)
    return "";
  const size_t begin = at + 1 + prefix.size();
  // With no newline after the match, find gives npos and the difference stays large enough for
  // substr to take the rest.
  return log.substr(begin, log.find('\n', begin) - begin);
}

}  // namespace korvale::test
