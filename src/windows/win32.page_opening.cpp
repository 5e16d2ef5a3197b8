#include "windows/win32.page_opening.h"

#include <vector>

#include "app/logging.h"
#include "build_config.h"
#include "platform/win32/win32_text.h"
#include "windows/browser_locator.h"
#include "windows/default_browser_notice.h"
#include "windows/win32.browser_window.h"
#include "windows/win32.message_box.h"

namespace korvale::windows {
namespace {

// The window's size at start, in logical pixels.
constexpr int kWidth = 1200;
constexpr int kHeight = 800;

// The two-letter code of the user's display language ("de" for German of any country).
std::string user_language() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name,
                       LOCALE_NAME_MAX_LENGTH, 0) == 0)
    return {};
  return platform::win32::to_utf8(name).substr(0, 2);
}

// The box keeps the program running while the page is in the default browser, in the user's
// language: it is shown before the page can say which language the user chose there.
bool ask_to_show_again() {
  const DefaultBrowserNotice& notice = default_browser_notice(user_language());
  const bridge::DialogRequest request{bridge::DialogKind::kAsk, notice.message,
                                      build::kProductName,      "info",
                                      notice.show_the_page,     notice.quit};
  const auto title = platform::win32::to_wide(build::kProductName).value_or(L"");
  return run_message_box(nullptr, request, title) == Json(true);
}

// The program's own taskbar identity, which its window takes rather than the browser's.
TaskbarIdentity program_identity() {
  TaskbarIdentity identity;
  identity.app_id = platform::win32::to_wide(build::kIdentifier).value_or(L"KorvaleLauncher");
  identity.display_name = platform::win32::to_wide(build::kProductName).value_or(L"Korvale");
  std::vector<wchar_t> path(MAX_PATH);
  DWORD length = 0;
  while ((length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) ==
         path.size()) {
    path.resize(path.size() * 2);
  }
  identity.program = std::wstring(path.data(), length);
  return identity;
}

}  // namespace

Result<std::unique_ptr<PageWindow>> open_page_window(const std::string& address,
                                                     const std::filesystem::path& profile) {
  auto log = logging::logger("korvale::windows");
  const TaskbarIdentity identity = program_identity();
  take_process_identity(identity);
  for (BrowserProgram& browser : find_browsers()) {
    auto window = std::make_unique<BrowserAppWindow>(
        std::move(browser), BrowserWindowSettings{profile, kWidth, kHeight, identity});
    auto opened = window->open(address);
    if (opened)
      return std::unique_ptr<PageWindow>(std::move(window));
    log->warn("{}; trying the next browser", opened.error().text());
  }
  auto page = std::make_unique<SystemBrowserPage>(&ask_to_show_again);
  if (auto opened = page->open(address); !opened)
    return std::move(opened).error();
  log->info("neither Edge nor Chrome started: the page is open in the default browser");
  return std::unique_ptr<PageWindow>(std::move(page));
}

}  // namespace korvale::windows
