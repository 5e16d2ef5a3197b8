// KorvaleLauncher.exe under Wine as a user meets it: the setup installs it silently; it starts
// with its window (the stand-in browser, registered as Edge) showing the page its bridge serves;
// a second start reaches the first; the page's process.restart starts it again; closing the
// window ends it; a passive setup replaces it while it runs; the uninstaller removes it and
// keeps the user's data. And the page's dialogs as message boxes, and the resources every shipped
// program carries.
// The bridge's client needs winsock2.h before windows.h.
#include <winsock2.h>
// Then windows.h.
#include <windows.h>
// Then the shell's shortcuts and their properties.
#include <propsys.h>
#include <shobjidl.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "build_config.h"
#include "common/text.h"
#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_handle.h"
#include "platform/win32/win32_process.h"
#include "platform/win32/win32_text.h"
#include "support/temp_dir.h"
#include "win32/stand_in.h"
#include "windows/default_browser_notice.h"
#include "windows/win32.message_box.h"
#include "windows/win32.shell_open.h"
#include "windows/win32.single_instance.h"

namespace korvale::windows {
namespace {

namespace fs = std::filesystem;
using bridge::DialogKind;
using bridge::DialogRequest;
using platform::win32::KnownFolder;
using platform::win32::UniqueHandle;

constexpr const wchar_t* kUninstallKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KorvaleLauncher";

std::wstring wide(const std::string& text) {
  return platform::win32::to_wide(text).value_or(L"");
}

void touch(const fs::path& file) {
  test::write_file(file, "");
}

fs::path user_folder(KnownFolder folder) {
  return platform::win32::known_folder(folder).value_or(fs::path());
}

// Waits up to 30 s for `done`.
template <typename Condition>
bool eventually(Condition done) {
  for (int waited = 0; waited < 300; ++waited) {
    if (done())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// A program the test started.
class Started {
 public:
  explicit Started(const fs::path& program, const std::wstring& arguments = L"") {
    auto started =
        platform::win32::start_program(program, L"\"" + program.wstring() + L"\" " + arguments);
    if (auto* process = std::get_if<platform::win32::StartedProcess>(&started))
      process_ = std::move(process->process);
  }
  bool started() const { return static_cast<bool>(process_); }
  // The exit code once the program has ended within `timeout_ms`; -1 while it runs.
  long exit_code(DWORD timeout_ms) const {
    DWORD code = 0;
    if (!process_ || WaitForSingleObject(process_.get(), timeout_ms) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process_.get(), &code)) {
      return -1;
    }
    return static_cast<long>(code);
  }

 private:
  UniqueHandle process_;
};

std::optional<std::wstring> user_text(const std::wstring& key, const wchar_t* name) {
  wchar_t value[1024];
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

bool uninstall_entry_exists() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// Runs the silent uninstall as a deployment tool does, with the command of the uninstall entry,
// and gives its exit code; -1 when it did not end within two minutes.
long run_quiet_uninstall() {
  const std::wstring command = user_text(kUninstallKey, L"QuietUninstallString").value_or(L"");
  const size_t program_end = command.find(L'"', 1);
  if (!command.starts_with(L'"') || program_end == std::wstring::npos)
    return -1;
  const fs::path program = command.substr(1, program_end - 1);
  auto started = platform::win32::start_program(program, command);
  auto* process = std::get_if<platform::win32::StartedProcess>(&started);
  DWORD code = 0;
  if (process == nullptr || WaitForSingleObject(process->process.get(), 120'000) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process->process.get(), &code)) {
    return -1;
  }
  return static_cast<long>(code);
}

// A COM interface, released when it goes.
template <typename Interface>
using ComPointer = std::unique_ptr<Interface, decltype([](Interface* held) { held->Release(); })>;

// The application identity of the shortcut `link`, as the taskbar reads it; empty when it has
// none, nothing when this system's shortcuts keep no properties (Wine's store of a shortcut takes
// every value and keeps none).
std::optional<std::wstring> shortcut_app_id(const fs::path& link) {
  // PKEY_AppUserModel_ID
  constexpr PROPERTYKEY kAppId{
      {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkW* created = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&created)))) {
    return L"";
  }
  const ComPointer<IShellLinkW> shortcut(created);
  IPersistFile* file = nullptr;
  IPropertyStore* store = nullptr;
  if (FAILED(shortcut->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))))
    return L"";
  const ComPointer<IPersistFile> file_held(file);
  if (FAILED(file->Load(link.c_str(), STGM_READ)) ||
      FAILED(shortcut->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(&store)))) {
    return L"";
  }
  const ComPointer<IPropertyStore> store_held(store);
  PROPVARIANT value;
  PropVariantInit(&value);
  const HRESULT read = store->GetValue(kAppId, &value);
  if (read == E_NOTIMPL)
    return std::nullopt;
  std::wstring app_id;
  if (SUCCEEDED(read) && value.vt == VT_LPWSTR)
    app_id = value.pwszVal;
  PropVariantClear(&value);
  return app_id;
}

// The launcher's log and how many start lines it holds.
struct LauncherLog {
  fs::path file =
      user_folder(KnownFolder::kLocalAppData) / "KorvaleLauncher" / "logs" / "launcher.log";
  size_t start_lines() const {
    const std::string text = test::read_file(file);
    const std::string line = fmt::format("Korvale Plugin Launcher v{} starting", build::version());
    size_t found = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
      ++found;
    return found;
  }
};

// The launcher's instance window, while a launcher runs.
HWND instance_window() {
  return FindWindowW(kInstanceWindowClass, nullptr);
}

// Calls the page's bridge as the page would: the address and token are those the browser was
// started with.
int call_bridge(const std::string& browser_start, const std::string& name) {
  std::smatch found;
  const std::regex address(R"(--app=http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
  if (!std::regex_search(browser_start, found, address))
    return 0;
  httplib::Client client("127.0.0.1", std::stoi(found[1].str()));
  auto answer = client.Post(("/ipc/" + name).c_str(), {{"X-Korvale-Token", found[2].str()}}, "{}",
                            "application/json");
  return answer ? answer->status : 0;
}

// The port of the page address a browser start was given; 0 when there is none.
int page_port(const std::string& browser_start) {
  std::smatch found;
  const std::regex address(R"(--app=http://127\.0\.0\.1:(\d+)/)");
  return std::regex_search(browser_start, found, address) ? std::stoi(found[1].str()) : 0;
}

// The browser start lines of `log`, in order.
std::vector<std::string> browser_starts(const test::BrowserLog& log) {
  std::vector<std::string> starts;
  std::istringstream lines(log.text());
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("start "))
      starts.push_back(line);
  }
  return starts;
}

// A listening socket of another program on 127.0.0.1:`port`, without any reuse option.
class BusyPort {
 public:
  explicit BusyPort(int port) : socket_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listening_ = ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(socket_, 1) == 0;
  }
  ~BusyPort() { ::closesocket(socket_); }
  BusyPort(const BusyPort&) = delete;
  BusyPort& operator=(const BusyPort&) = delete;
  bool listening() const { return listening_; }

 private:
  SOCKET socket_;
  bool listening_ = false;
};

TEST(Launcher, InstallsRunsOneInstanceRestartsAndUninstallsKeepingTheUsersData) {
  const char* setup = std::getenv("KORVALE_SETUP");
  ASSERT_NE(setup, nullptr);
  test::TempDir temp;
  test::BrowserLog browser(temp / "browser");
  test::AppPathEntry edge(HKEY_CURRENT_USER, L"msedge.exe", test::stand_in_browser().wstring());
  const fs::path folder = user_folder(KnownFolder::kLocalAppData) / "Programs" / "KorvaleLauncher";
  const fs::path program = folder / "KorvaleLauncher.exe";
  const fs::path shortcut = user_folder(KnownFolder::kPrograms) / "Korvale for Editor.lnk";
  const LauncherLog log;
  const size_t lines_before = log.start_lines();

  // The silent setup: the program, its shortcut and its entry in "Add or remove programs".
  ASSERT_EQ(Started(utf8_path(setup), L"/S").exit_code(120'000), 0);
  EXPECT_TRUE(fs::is_regular_file(program));
  EXPECT_TRUE(fs::is_regular_file(folder / "uninstall.exe"));
  EXPECT_TRUE(fs::is_regular_file(shortcut)) << path_text(shortcut);
  // The shortcut starts the launcher under its window's identity: one taskbar button for both.
  if (const auto app_id = shortcut_app_id(shortcut)) {
    EXPECT_EQ(*app_id, wide(build::kIdentifier));
  }
  EXPECT_EQ(user_text(kUninstallKey, L"DisplayVersion"), wide(build::version()));
  EXPECT_EQ(user_text(kUninstallKey, L"Publisher"), L"Ketra");
  EXPECT_EQ(user_text(kUninstallKey, L"HelpLink"), L"mailto:support@korvale.example");
  EXPECT_TRUE(user_text(kUninstallKey, L"URLInfoAbout").value_or(L"").starts_with(L"https://"));
  EXPECT_EQ(user_text(kUninstallKey, L"DisplayIcon"), program.wstring() + L",0");
  EXPECT_EQ(user_text(kUninstallKey, L"UninstallString"),
            L"\"" + (folder / "uninstall.exe").wstring() + L"\"");

  // The program shows the page its bridge serves in an application window of its own profile.
  Started first(program, L"--catalogue-url http://127.0.0.1:9/catalogue.json");
  ASSERT_TRUE(browser.wait_for("call ")) << browser.text();
  // The window's title is the product's name, and its icon the product's.
  EXPECT_EQ(browser.line("page "), "200 Korvale for Editor") << browser.text();
  EXPECT_EQ(browser.line("icon "), "200 ico") << browser.text();
  EXPECT_EQ(browser.line("call "),
            fmt::format(R"(200 {{"ok":true,"value":"{}"}})", build::version()))
      << browser.text();
  const std::string browser_start = browser.line("start ");
  EXPECT_NE(browser_start.find("KorvaleLauncher\\window"), std::string::npos) << browser_start;
  EXPECT_NE(browser_start.find("--window-size=1200,800"), std::string::npos) << browser_start;
  EXPECT_EQ(log.start_lines(), lines_before + 1);

  // A later start reaches the running one, which shows its window again, and ends.
  touch(browser.folder() / "hide");
  ASSERT_TRUE(browser.wait_for("hidden")) << browser.text();
  EXPECT_EQ(Started(program).exit_code(30'000), 0);
  EXPECT_TRUE(browser.wait_for("reopened")) << browser.text();
  EXPECT_EQ(first.exit_code(0), -1);
  EXPECT_EQ(log.start_lines(), lines_before + 1);

  // The page's restart ends this run once the page has its answer, and starts a new one.
  EXPECT_EQ(call_bridge(browser_start, "process.restart"), 200);
  EXPECT_EQ(first.exit_code(30'000), 0);
  EXPECT_TRUE(browser.wait_for("closed message")) << browser.text();
  ASSERT_TRUE(browser.wait_for("call ", 2)) << browser.text();
  EXPECT_EQ(log.start_lines(), lines_before + 2);
  // On the port of the first start: the page keeps its origin, and with it its language.
  const int kept_port = page_port(browser_starts(browser).at(0));
  EXPECT_NE(kept_port, 0);
  EXPECT_EQ(page_port(browser_starts(browser).back()), kept_port);

  // Closing the window ends the program.
  ASSERT_NE(instance_window(), nullptr);
  touch(browser.folder() / "close");
  EXPECT_TRUE(eventually([] { return instance_window() == nullptr; }));

  // Another program holding that port does not stop a start: the page moves to another port,
  // which is kept from then on.
  std::optional<BusyPort> busy(std::in_place, kept_port);
  ASSERT_TRUE(busy->listening());
  Started third(program);
  ASSERT_TRUE(browser.wait_for("call ", 3)) << browser.text();
  const int moved_port = page_port(browser_starts(browser).back());
  EXPECT_NE(moved_port, kept_port);
  EXPECT_NE(moved_port, 0);
  busy.reset();

  // The setup in passive mode, as the self-update runs it, over a running launcher: it ends that
  // launcher, replaces the program and starts the new one, on the kept port.
  EXPECT_EQ(Started(utf8_path(setup), L"/P").exit_code(120'000), 0);
  EXPECT_EQ(third.exit_code(0), 0);
  EXPECT_TRUE(browser.wait_for("call ", 4)) << browser.text();
  EXPECT_EQ(log.start_lines(), lines_before + 4);
  EXPECT_EQ(page_port(browser_starts(browser).back()), moved_port);

  // The silent setup, as IT runs it, over a running launcher: it ends that launcher and starts
  // the installed one again.
  EXPECT_EQ(Started(utf8_path(setup), L"/S").exit_code(120'000), 0);
  EXPECT_TRUE(browser.wait_for("call ", 5)) << browser.text();
  EXPECT_EQ(log.start_lines(), lines_before + 5);

  // An uninstaller that cannot remove the program (a launcher it could not reach, on another
  // desktop, holds it) says so and keeps everything, its entry included, for a retry.
  {
    const UniqueHandle held(CreateFileW(program.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    EXPECT_EQ(run_quiet_uninstall(), 2);
    EXPECT_TRUE(uninstall_entry_exists());
    EXPECT_TRUE(fs::is_regular_file(folder / "uninstall.exe"));
    EXPECT_TRUE(fs::is_regular_file(shortcut));
  }

  Started sixth(program);
  ASSERT_TRUE(browser.wait_for("call ", 6)) << browser.text();

  // The silent uninstall ends the running launcher and removes the program, its shortcut and its
  // entry before it returns; its own file and the folder follow once it has ended. It keeps the
  // extensions, the downloaded packages and the launcher's own data.
  const fs::path extension = user_folder(KnownFolder::kRoamingAppData) / "Adobe" / "CEP" /
                             "extensions" / "com.korvale.kept" / "CSXS" / "manifest.xml";
  const fs::path download = user_folder(KnownFolder::kRoamingAppData) / "KorvaleLauncher" /
                            "downloads" / "com.korvale.kept.zxp";
  test::write_file(extension, "<ExtensionManifest/>");
  test::write_file(download, "PK");
  EXPECT_EQ(run_quiet_uninstall(), 0);
  EXPECT_FALSE(uninstall_entry_exists());
  EXPECT_FALSE(fs::exists(program));
  EXPECT_EQ(instance_window(), nullptr);
  EXPECT_FALSE(fs::exists(shortcut));
  EXPECT_TRUE(eventually([&] { return !fs::exists(folder); }));
  EXPECT_TRUE(fs::is_regular_file(extension));
  EXPECT_TRUE(fs::is_regular_file(download));
  EXPECT_TRUE(fs::is_regular_file(log.file));
  fs::remove_all(extension.parent_path().parent_path());
  fs::remove(download);
}

// A box the page asked for, once it shows: its title, its text, its buttons' texts, whether every
// button is wide enough for its label, and a press of one of them.
struct ShownBox {
  std::wstring title;
  std::wstring first_button;
  std::wstring second_button;
  std::wstring text;
  bool labels_fit = true;
};

std::wstring window_text(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Whether `button` is wider than its label drawn in its own font (a button whose label is wider
// shows it cut off). A font of another process cannot be selected here (Wine keeps drawing objects
// per process): the system's message font, which boxes use, stands in for it then.
bool label_fits(HWND button) {
  std::wstring label = window_text(button);
  std::erase(label, L'&');
  const HDC context = GetDC(button);
  const auto font = reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0));
  HFONT message_font = nullptr;
  HGDIOBJ earlier = SelectObject(context, font);
  if (earlier == nullptr) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    message_font = CreateFontIndirectW(&metrics.lfMessageFont);
    earlier = SelectObject(context, message_font);
  }
  SIZE extent{};
  GetTextExtentPoint32W(context, label.c_str(), static_cast<int>(label.size()), &extent);
  SelectObject(context, earlier);
  if (message_font != nullptr)
    DeleteObject(message_font);
  ReleaseDC(button, context);
  RECT area{};
  GetClientRect(button, &area);
  return extent.cx < area.right - area.left;
}

// The texts of the box's static controls (a message box's text is its control 0xFFFF, a task
// dialog's content one of its own), one after the other.
std::wstring static_texts(HWND box) {
  std::wstring texts;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM found) {
        wchar_t kind[32] = {};
        GetClassNameW(child, kind, 32);
        if (std::wstring_view(kind) == L"Static")
          *reinterpret_cast<std::wstring*>(found) += window_text(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return texts;
}

ShownBox press_when_shown(const std::wstring& title, int first, int second, int press) {
  HWND box = nullptr;
  eventually([&] { return (box = FindWindowW(L"#32770", title.c_str())) != nullptr; });
  if (box == nullptr)
    return {};
  ShownBox shown;
  shown.title = window_text(box);
  for (const auto& [id, label] :
       {std::pair(first, &shown.first_button), std::pair(second, &shown.second_button)}) {
    if (id == 0)
      continue;
    const HWND button = GetDlgItem(box, id);
    *label = window_text(button);
    shown.labels_fit = shown.labels_fit && button != nullptr && label_fits(button);
  }
  shown.text = static_texts(box);
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(press, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box, press)));
  return shown;
}

TEST(LauncherDialogs, ShowTheButtonsOfTheirKindWithThePagesLabelsAndAnswerThePress) {
  struct Case {
    DialogRequest request;
    int first, second, press;
    std::wstring first_label, second_label;
    Json answer;
  };
  const Case cases[] = {
      {{DialogKind::kMessage, "Saved.", "Note", "info", "Got it", std::nullopt},
       IDOK,
       0,
       IDOK,
       L"Got it",
       L"",
       nullptr},
      {{DialogKind::kAsk, "Install now?", "Update", "info", "Install", "Later"},
       IDYES,
       IDNO,
       IDNO,
       L"Install",
       L"Later",
       false},
      {{DialogKind::kAsk, "Install now?", "Update 2", "info", std::nullopt, std::nullopt},
       IDYES,
       IDNO,
       IDYES,
       L"&Yes",
       L"&No",
       true},
      {{DialogKind::kConfirm, "Remove it?", "Remove", "warning", "Remove", "Keep"},
       IDOK,
       IDCANCEL,
       IDOK,
       L"Remove",
       L"Keep",
       true},
      // Labels longer than a message box's buttons are wide.
      {{DialogKind::kAsk, "Keep going?", "Long", "info", "Show the page once more",
        "Quit Korvale for Editor now"},
       IDYES,
       IDNO,
       IDYES,
       L"Show the page once more",
       L"Quit Korvale for Editor now",
       true},
      {{DialogKind::kConfirm, "Remove it?", "", "error", std::nullopt, std::nullopt},
       IDOK,
       IDCANCEL,
       IDCANCEL,
       L"OK",
       L"Cancel",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.message + " " + c.request.title);
    const std::wstring title =
        c.request.title.empty() ? L"Korvale for Editor" : wide(c.request.title);
    auto answer = std::async(std::launch::async, [&] {
      return run_message_box(nullptr, c.request, L"Korvale for Editor");
    });
    const ShownBox shown = press_when_shown(title, c.first, c.second, c.press);
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(answer.get(), c.answer);
    EXPECT_EQ(shown.title, title);
    EXPECT_EQ(shown.first_button, c.first_label);
    EXPECT_EQ(shown.second_button, c.second_label);
    EXPECT_TRUE(shown.labels_fit);
  }
}

// The box shown while the page is in the default browser names its two buttons in each language.
TEST(LauncherDialogs, TheDefaultBrowserNoticeNamesItsButtonsInEveryLanguage) {
  for (const char* language : {"en", "ko", "ja", "de", "fr", "it"}) {
    const DefaultBrowserNotice& notice = default_browser_notice(language);
    const std::string message = notice.message;
    EXPECT_NE(message.find(notice.show_the_page), std::string::npos) << language;
    EXPECT_NE(message.find(notice.quit), std::string::npos) << language;
    EXPECT_TRUE(language == std::string("en") || message != default_browser_notice("en").message)
        << language;
  }
  EXPECT_EQ(default_browser_notice("pt").message, default_browser_notice("en").message);
}

fs::path built_launcher() {
  const char* launcher = std::getenv("KORVALE_LAUNCHER");
  return launcher != nullptr ? utf8_path(launcher) : fs::path();
}

bool log_holds(const LauncherLog& log, const std::string& text) {
  return test::read_file(log.file).find(text) != std::string::npos;
}

// Whatever holds the name a launcher runs under, a start never runs beside another launcher: it
// either runs alone or ends with a message and a log line.
TEST(LauncherStart, AnInstanceNameHeldBySomethingElseNeverMakesASecondLauncher) {
  ASSERT_FALSE(built_launcher().empty());
  const auto name = instance_mutex_name(L"com.ketra.korvale.launcher");
  ASSERT_TRUE(name) << name.error().text();
  EXPECT_NE(name->find(L"Local\\com.ketra.korvale.launcher.S-1-"), std::wstring::npos);
  test::TempDir temp;
  test::BrowserLog browser(temp / "browser");
  test::AppPathEntry edge(HKEY_CURRENT_USER, L"msedge.exe", test::stand_in_browser().wstring());
  const LauncherLog log;

  // Each case makes its object only when it runs: an event and a mutex of one name cannot exist
  // at the same time.
  struct Case {
    const char* what;
    std::function<HANDLE()> hold;
    const wchar_t* says;  // the start's message; none when it runs
    const char* logged;   // its log line
  };
  const std::wstring user_name = *name;
  const Case cases[] = {
      {"an event of the user's instance name",
       [&] { return CreateEventW(nullptr, FALSE, FALSE, user_name.c_str()); },
       L"Korvale for Editor cannot tell whether it is already running, so it did not start: ",
       "cannot tell whether the launcher already runs: "},
      {"the user's instance mutex, with nothing answering for it",
       [&] { return CreateMutexW(nullptr, TRUE, user_name.c_str()); },
       L"Korvale for Editor seems to be running already but does not answer",
       "but nothing answers for it"},
      {"the name an earlier version used, held by another program",
       [] { return CreateMutexW(nullptr, TRUE, L"Local\\KorvaleLauncher"); }, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const UniqueHandle held(c.hold());
    ASSERT_TRUE(held);
    Started start(built_launcher());
    if (c.says == nullptr) {
      EXPECT_TRUE(browser.wait_for("call ")) << browser.text();
      touch(browser.folder() / "close");
      EXPECT_EQ(start.exit_code(30'000), 0);
      continue;
    }
    const ShownBox shown = press_when_shown(L"Korvale for Editor", IDOK, 0, IDOK);
    EXPECT_TRUE(shown.text.starts_with(c.says)) << platform::win32::to_utf8(shown.text);
    EXPECT_EQ(start.exit_code(30'000), 1);
    EXPECT_TRUE(log_holds(log, c.logged)) << c.logged;
    EXPECT_EQ(browser.count("start "), 0u);
  }
}

// The program that opens http addresses, `command`, for as long as it lives: the user's own
// registration, as Windows reads it, and the machine's, which is the only one Wine reads; the
// machine's earlier one is put back at the end.
class HttpHandler {
 public:
  explicit HttpHandler(const std::wstring& command) {
    std::vector<wchar_t> earlier(1024);
    DWORD size = static_cast<DWORD>(earlier.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kKey, nullptr, RRF_RT_REG_SZ, nullptr, earlier.data(),
                     &size) == ERROR_SUCCESS)
      machine_earlier_ = std::wstring(earlier.data());
    set(HKEY_CURRENT_USER, command);
    set(HKEY_LOCAL_MACHINE, command);
  }
  ~HttpHandler() {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\http");
    if (machine_earlier_)
      set(HKEY_LOCAL_MACHINE, *machine_earlier_);
  }
  HttpHandler(const HttpHandler&) = delete;
  HttpHandler& operator=(const HttpHandler&) = delete;

 private:
  static constexpr const wchar_t* kKey = L"Software\\Classes\\http\\shell\\open\\command";
  static void set(HKEY root, const std::wstring& command) {
    ASSERT_EQ(RegSetKeyValueW(root, kKey, nullptr, REG_SZ, command.c_str(),
                              static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  std::optional<std::wstring> machine_earlier_;
};

// A browser that does not start is passed over, with the system's reason, placeholders filled, in
// the log: Edge, then Chrome, then the default browser, where a box keeps the program reachable
// with buttons that say what they do.
TEST(LauncherStart, TriesEdgeThenChromeThenTheDefaultBrowser) {
  ASSERT_FALSE(built_launcher().empty());
  test::TempDir temp;
  test::BrowserLog browser(temp / "browser");
  const fs::path broken = temp / "broken browser" / "msedge.exe";
  test::write_file(broken, "not a program");
  const LauncherLog log;
  {
    test::AppPathEntry edge(HKEY_CURRENT_USER, L"msedge.exe", broken.wstring());
    test::AppPathEntry chrome(HKEY_CURRENT_USER, L"chrome.exe", test::stand_in_browser().wstring());
    Started start(built_launcher());
    ASSERT_TRUE(browser.wait_for("call ")) << browser.text();
    const std::string text = test::read_file(log.file);
    EXPECT_NE(text.find("cannot start " + path_text(broken)), std::string::npos) << text;
    EXPECT_EQ(text.find("%1"), std::string::npos) << text;
    touch(browser.folder() / "close");
    EXPECT_EQ(start.exit_code(30'000), 0);
  }
  // Neither starts: the default browser shows the page (the stand-in handles http here).
  test::AppPathEntry edge(HKEY_CURRENT_USER, L"msedge.exe", broken.wstring());
  test::AppPathEntry chrome(HKEY_CURRENT_USER, L"chrome.exe", broken.wstring());
  const std::wstring command = L"\"" + test::stand_in_browser().wstring() + L"\" \"%1\"";
  const HttpHandler handler(command);
  const size_t starts = browser.count("start ");
  Started start(built_launcher());
  ASSERT_TRUE(browser.wait_for("start ", starts + 1)) << browser.text();
  EXPECT_NE(browser.text().find("127.0.0.1"), std::string::npos) << browser.text();
  ShownBox shown = press_when_shown(L"Korvale for Editor", IDYES, IDNO, IDYES);
  EXPECT_TRUE(shown.text.starts_with(L"Korvale for Editor opened in your default browser"))
      << platform::win32::to_utf8(shown.text);
  EXPECT_EQ(shown.first_button, L"Show the page");
  EXPECT_EQ(shown.second_button, L"Quit Korvale for Editor");
  EXPECT_TRUE(shown.labels_fit);
  EXPECT_TRUE(browser.wait_for("start ", starts + 2)) << browser.text();
  // Showing the page again leaves the program running, with the box there again.
  shown = press_when_shown(L"Korvale for Editor", IDYES, IDNO, IDNO);
  EXPECT_EQ(shown.second_button, L"Quit Korvale for Editor");
  EXPECT_EQ(start.exit_code(30'000), 0);
  // The default browser's window stays, as a browser's would, until the user closes it; the
  // stand-in must see that before its folder goes.
  touch(browser.folder() / "close");
  EXPECT_TRUE(browser.wait_for("closed by user", 2)) << browser.text();
}

// A resource of `program`'s, read as Explorer and the loader read it.
class ProgramResources {
 public:
  static inline const wchar_t* const kManifest = MAKEINTRESOURCEW(24);
  static inline const wchar_t* const kIcon = MAKEINTRESOURCEW(14);  // an icon group
  explicit ProgramResources(const fs::path& program)
      : module_(LoadLibraryExW(program.c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~ProgramResources() {
    if (module_ != nullptr)
      FreeLibrary(module_);
  }
  ProgramResources(const ProgramResources&) = delete;
  ProgramResources& operator=(const ProgramResources&) = delete;

  bool has(const wchar_t* type) const {
    return module_ != nullptr && FindResourceW(module_, MAKEINTRESOURCEW(1), type) != nullptr;
  }
  std::string manifest() const {
    HRSRC found =
        module_ != nullptr ? FindResourceW(module_, MAKEINTRESOURCEW(1), kManifest) : nullptr;
    HGLOBAL loaded = found != nullptr ? LoadResource(module_, found) : nullptr;
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    return bytes != nullptr
               ? std::string(static_cast<const char*>(bytes), SizeofResource(module_, found))
               : std::string();
  }

 private:
  HMODULE module_;
};

// One text of `program`'s version information (US English, Unicode), as Explorer shows it.
std::wstring version_text(const fs::path& program, const wchar_t* name) {
  std::vector<char> block(GetFileVersionInfoSizeW(program.c_str(), nullptr));
  void* value = nullptr;
  UINT length = 0;
  if (block.empty() ||
      !GetFileVersionInfoW(program.c_str(), 0, static_cast<DWORD>(block.size()), block.data()) ||
      !VerQueryValueW(block.data(), (L"\\StringFileInfo\\040904B0\\" + std::wstring(name)).c_str(),
                      &value, &length) ||
      length == 0) {
    return L"";
  }
  return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

// Every shipped program names its product, maker and version, runs with UTF-8 as its code page
// and long paths on the systems it lists, and shows the product's icon where it has a window.
TEST(LauncherPrograms, CarryTheirVersionManifestAndIconWhereTheyHaveAWindow) {
  struct Case {
    const char* variable;
    const wchar_t* file_name;
    bool has_window;
  };
  const Case cases[] = {{"KORVALE_LAUNCHER", L"KorvaleLauncher.exe", true},
                        {"KORVALE_CLI", L"korvale.exe", false},
                        {"KORVALE_SERVE", L"korvale-serve.exe", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    const char* program_text = std::getenv(c.variable);
    ASSERT_NE(program_text, nullptr);
    const fs::path program = utf8_path(program_text);
    EXPECT_EQ(version_text(program, L"ProductName"), L"Korvale for Editor");
    EXPECT_EQ(version_text(program, L"CompanyName"), L"Ketra");
    EXPECT_EQ(version_text(program, L"FileVersion"), wide(build::version()));
    EXPECT_EQ(version_text(program, L"ProductVersion"), wide(build::version()));
    EXPECT_EQ(version_text(program, L"OriginalFilename"), c.file_name);
    const ProgramResources resources(program);
    const std::string manifest = resources.manifest();
    EXPECT_NE(manifest.find(">UTF-8</activeCodePage>"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"),
              std::string::npos)
        << manifest;
    EXPECT_EQ(resources.has(ProgramResources::kIcon), c.has_window);
  }
}

TEST(LauncherReveal, StartsExplorerOnAFileAndRefusesARelativeOrMissingPath) {
  const test::TempDir temp;
  const auto relative = reveal_in_explorer("downloads\\a.zxp");
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().text(), "cannot reveal downloads\\a.zxp: not an absolute path");
  const auto missing = reveal_in_explorer(temp.path() / "missing.zxp");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "io: No such file or directory");

  // Explorer itself, from the Windows folder; it shows the folder and ends with the prefix.
  const fs::path package = temp.path() / "a b.zxp";
  test::write_file(package, "zip");
  const auto shown = reveal_in_explorer(package);
  EXPECT_TRUE(shown) << (shown ? "" : shown.error().text());
}

}  // namespace
}  // namespace korvale::windows
