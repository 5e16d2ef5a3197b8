// A stand-in for the browser whose application-mode window shows the page, for tests under Wine
// (which has no Edge). Registered as msedge.exe, it behaves as the launcher expects of a browser:
//
// - Every start appends "start <pid> <command line>" to <dir>\browser.log, where <dir> is the
//   folder named by KORVALE_STAND_IN_DIR.
// - The first start for a profile (--user-data-dir) fetches the page given by --app=<address>
//   and logs "page <HTTP status> <document title>", then its site icon, "icon <HTTP status> ico"
//   (or "other" when the answer is no icon file), then calls the bridge's app.version with the
//   address's token and logs "call <HTTP status> <answer>". It then shows a window titled with
//   the document title and runs until that window closes: "closed message" when asked to close
//   (WM_CLOSE), "closed by user" when the file <dir>\close appears. The file <dir>\hide hides the
//   window while the process runs on ("hidden"), as when a browser keeps running in the
//   background.
// - A later start for the same profile hands over to the first, which shows its window again
//   ("reopened"), and ends at once, as a real browser does.
#include <windows.h>
// After windows.h, which they build on.
#include <shellapi.h>
#include <winhttp.h>

#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kWindowClass = L"KorvaleStandInBrowser";
constexpr UINT kReopen = WM_APP + 1;
constexpr UINT_PTR kPollTimer = 1;

std::wstring g_dir;

std::string utf8(const std::wstring& wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::wstring wide(const std::string& text) {
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

void log_line(const std::string& line) {
  const HANDLE file = CreateFileW((g_dir + L"\\browser.log").c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return;
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring argument_value(const std::vector<std::wstring>& arguments, const std::wstring& name) {
  for (const std::wstring& argument : arguments) {
    if (argument.rfind(name + L"=", 0) == 0)
      return argument.substr(name.size() + 1);
  }
  return {};
}

struct Answer {
  DWORD status = 0;
  std::string body;
};

// One HTTP request to `url` (http only); status 0 when it could not be made.
Answer http_request(const std::wstring& url, const wchar_t* verb, const std::wstring& headers,
                    const std::string& body) {
  Answer answer;
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  wchar_t host[256] = {};
  wchar_t path[2048] = {};
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 2048;
  wchar_t extra[2048] = {};
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = 2048;
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts))
    return answer;
  HINTERNET session = WinHttpOpen(L"stand-in browser", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET connection = session ? WinHttpConnect(session, host, parts.nPort, 0) : nullptr;
  const std::wstring object = std::wstring(path) + extra;
  HINTERNET request = connection
                          ? WinHttpOpenRequest(connection, verb, object.c_str(), nullptr,
                                               WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0)
                          : nullptr;
  if (request != nullptr &&
      WinHttpSendRequest(request, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                         static_cast<DWORD>(-1L), const_cast<char*>(body.data()),
                         static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0) &&
      WinHttpReceiveResponse(request, nullptr)) {
    DWORD size = sizeof(answer.status);
    WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &answer.status, &size,
                        WINHTTP_NO_HEADER_INDEX);
    char buffer[4096];
    DWORD read = 0;
    while (WinHttpReadData(request, buffer, sizeof(buffer), &read) && read > 0)
      answer.body.append(buffer, read);
  }
  for (HINTERNET handle : {request, connection, session}) {
    if (handle != nullptr)
      WinHttpCloseHandle(handle);
  }
  return answer;
}

std::string document_title(const std::string& html) {
  const size_t open = html.find("<title>");
  const size_t close = html.find("</title>");
  if (open == std::string::npos || close == std::string::npos || close < open)
    return "";
  return html.substr(open + 7, close - open - 7);
}

// Loads the page and calls the bridge once, as the page itself would at start.
std::string visit(const std::wstring& address) {
  const Answer page = http_request(address, L"GET", L"", "");
  const std::string title = document_title(page.body);
  log_line("page " + std::to_string(page.status) + " " + title);
  const size_t token_at = address.find(L"token=");
  const size_t path_at = address.find(L'/', address.find(L"//") + 2);
  // The site icon, which a browser's application window shows in its title bar and taskbar.
  if (path_at != std::wstring::npos) {
    const Answer icon = http_request(address.substr(0, path_at) + L"/favicon.ico", L"GET", L"", "");
    const bool is_icon =
        icon.body.size() > 6 && icon.body.compare(0, 4, std::string("\0\0\1\0", 4)) == 0;
    log_line("icon " + std::to_string(icon.status) + (is_icon ? " ico" : " other"));
  }
  if (token_at != std::wstring::npos && path_at != std::wstring::npos) {
    const std::wstring token = address.substr(token_at + 6);
    const Answer call =
        http_request(address.substr(0, path_at) + L"/ipc/app.version", L"POST",
                     L"Content-Type: application/json\r\nX-Korvale-Token: " + token, "{}");
    log_line("call " + std::to_string(call.status) + " " + call.body);
  }
  return title;
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_TIMER:
      if (exists(g_dir + L"\\close")) {
        DeleteFileW((g_dir + L"\\close").c_str());
        log_line("closed by user");
        DestroyWindow(window);
      } else if (exists(g_dir + L"\\hide")) {
        DeleteFileW((g_dir + L"\\hide").c_str());
        ShowWindow(window, SW_HIDE);
        log_line("hidden");
      }
      return 0;
    case kReopen:
      ShowWindow(window, SW_SHOWNORMAL);
      log_line("reopened");
      return 0;
    case WM_CLOSE:
      log_line("closed message");
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  wchar_t dir[MAX_PATH];
  if (GetEnvironmentVariableW(L"KORVALE_STAND_IN_DIR", dir, MAX_PATH) == 0)
    return 2;
  g_dir = dir;
  log_line("start " + std::to_string(GetCurrentProcessId()) + " " + utf8(GetCommandLineW()));

  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  const std::vector<std::wstring> arguments(argv, argv + count);
  LocalFree(argv);

  // One browser process per profile, as a real browser keeps it.
  std::wstring profile = argument_value(arguments, L"--user-data-dir");
  for (wchar_t& c : profile)
    c = c == L'\\' ? L'/' : c;
  const HANDLE running = CreateMutexW(nullptr, FALSE, (L"Local\\stand-in " + profile).c_str());
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    if (HWND first = FindWindowW(kWindowClass, nullptr))
      PostMessageW(first, kReopen, 0, 0);
    CloseHandle(running);
    return 0;
  }

  const std::wstring address = argument_value(arguments, L"--app");
  const std::string title = address.empty() ? "" : visit(address);

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = kWindowClass;
  RegisterClassExW(&window_class);
  HWND window =
      CreateWindowExW(0, kWindowClass, wide(title).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                      CW_USEDEFAULT, 1200, 800, nullptr, nullptr, instance, nullptr);
  ShowWindow(window, SW_SHOWNORMAL);
  SetTimer(window, kPollTimer, 50, nullptr);
  log_line("shown");
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  CloseHandle(running);
  return 0;
}
