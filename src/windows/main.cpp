// KorvaleLauncher.exe: the launcher on Windows. The core answers the page over the loopback bridge
// (on a thread of its own) and the page shows in an application-mode browser window; the main
// thread runs the window messages. One instance runs per session: a later start brings the
// running window forward and ends.
// The bridge's sockets need winsock2.h before windows.h.
#include <winsock2.h>
// Then windows.h.
#include <windows.h>
// After windows.h, which they build on.
#include <knownfolders.h>
#include <shlobj.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "app/command_handler.h"
#include "app/logging.h"
#include "build_config.h"
#include "facilities/app_config.h"
#include "facilities/facility_router.h"
#include "install/install_state.h"
#include "install/recovery.h"
#include "platform/platform.h"
#include "platform/win32/win32_text.h"
#include "serve/event_hub.h"
#include "serve/loopback_server.h"
#include "serve/serve_options.h"
#include "updater/install.h"
#include "updater/updater_facility.h"
#include "windows/browser_locator.h"
#include "windows/win32.browser_window.h"
#include "windows/win32.facility_host.h"
#include "windows/win32.single_instance.h"

namespace {

using namespace korvale;

constexpr const wchar_t* kInstanceName = L"KorvaleLauncher";
// How long a later start waits for the running launcher to answer, or to end when it is ending.
constexpr DWORD kReachFirstMs = 10'000;
// How long the bridge gets to finish the calls it is answering once the window has closed.
constexpr auto kBridgeStopGrace = std::chrono::seconds(5);

std::wstring product_name() {
  return platform::win32::to_wide(build::kProductName).value_or(L"Korvale");
}

void show_error(const std::string& text) {
  MessageBoxW(nullptr, platform::win32::to_wide(text).value_or(L"").c_str(), product_name().c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// The program's own folder under the user's local application data: logs and the window's
// browser profile.
std::filesystem::path program_data_folder() {
  wchar_t* raw = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
  std::filesystem::path folder = SUCCEEDED(result) && raw != nullptr ? raw : L".";
  CoTaskMemFree(raw);
  return folder / "KorvaleLauncher";
}

// Edge or Chrome in application mode; without either, the default browser and a message that says
// so.
std::unique_ptr<windows::PageWindow> make_page_window(const std::filesystem::path& data) {
  if (auto browser = windows::find_browser()) {
    return std::make_unique<windows::BrowserAppWindow>(
        std::move(*browser), windows::BrowserWindowSettings{data / "window", 1200, 800});
  }
  return std::make_unique<windows::SystemBrowserPage>(
      product_name(),
      L"Neither Microsoft Edge nor Google Chrome was found, so Korvale for Editor opened in your "
      L"default browser.\n\nKeep this message open while you use it: closing it ends Korvale for "
      L"Editor.");
}

// Stops the bridge and waits (a bounded time) for its thread, which may still be answering a call
// that waits for the user.
void stop_bridge(serve::LoopbackServer& server, std::thread& thread, std::future<void>& ended) {
  const auto deadline = std::chrono::steady_clock::now() + kBridgeStopGrace;
  // A stop that comes before the server has begun listening is missed: repeat it.
  do {
    server.stop();
  } while (ended.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline);
  if (ended.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    thread.join();
  } else {
    thread.detach();  // the process ends without it
  }
}

int run_launcher(const serve::ServeOptions& options,
                 std::unique_ptr<windows::SingleInstance> instance) {
  const std::filesystem::path data = program_data_folder();
  logging::Options log_options;
  log_options.file = data / "logs" / "launcher.log";
  logging::init(log_options);
  logging::write_start_line();
  auto log = logging::logger("korvale::windows");
  recover_interrupted_installs();

  InstallState install_state;
  serve::EventHub events;
  CommandSettings settings = default_command_settings();
  if (options.catalogue_url)
    settings.catalogue_url = *options.catalogue_url;
  CommandContext context{install_state, events, settings};
  CommandHandler commands(context);

  auto config = facilities::parse_app_config(facilities::embedded_app_json());
  auto permissions = facilities::PermissionSet::parse(facilities::embedded_capabilities_json());
  if (!config || !permissions) {
    log->error("internal fault: the built-in configuration does not read");
    return 1;
  }
  windows::WindowsHost host(config->identity, events, *instance);
  // An update replaces the program that is running, wherever it was installed.
  const auto executable = updater::current_executable();
  host.state().manage(std::make_shared<updater::UpdaterFacility>(
      serve::update_settings(options, executable ? *executable : std::filesystem::path()), events));
  facilities::FacilityRouter facilities(*permissions, host,
                                        {"opener", "shell", "dialog", "updater", "process"});

  std::unique_ptr<windows::PageWindow> window;
  auto listening = instance->listen({[&window] {
                                       if (window)
                                         window->bring_forward();
                                     },
                                     [] { PostQuitMessage(0); }});
  if (!listening)
    log->warn("a later start cannot reach this one: {}", listening.error().text());

  std::vector<CallRoute> routes{[&commands](std::string_view name, const Json& args, Responder& r) {
                                  return commands.handle(name, args, r);
                                },
                                facilities.route(config->window.label, true)};
  const std::string token = serve::random_token();
  serve::LoopbackServer server(std::move(routes), events, token, std::nullopt);
  const auto port = server.bind(0);
  if (!port) {
    log->error("cannot listen on 127.0.0.1");
    show_error("Korvale for Editor cannot start: no local port is free for its page.");
    return 1;
  }
  std::promise<void> bridge_ended;
  std::future<void> bridge_done = bridge_ended.get_future();
  std::thread bridge([&server, &bridge_ended] {
    server.run();
    bridge_ended.set_value();
  });

  window = make_page_window(data);
  host.set_window(window.get());
  const std::string address = fmt::format("http://127.0.0.1:{}/?token={}", *port, token);
  if (auto opened = window->open(address); opened) {
    window->wait_for_close();
  } else {
    log->error("cannot show the window: {}", opened.error().text());
    show_error("Korvale for Editor cannot show its window: " + opened.error().text());
  }
  host.set_window(nullptr);
  window->close();
  stop_bridge(server, bridge, bridge_done);

  const windows::Ending ending = host.ending();
  spdlog::shutdown();
  // Gone before a restart, so that the new start is the first one.
  instance.reset();
  if (ending.restart && executable) {
    const CommandError failure = updater::restart_process(*executable);
    show_error("Korvale for Editor cannot start again: " + failure.text());
  }
  // The core's objects are not taken apart: a dialog may still hold a call of the stopped bridge.
  ExitProcess(static_cast<UINT>(ending.exit_code));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  auto options =
      serve::parse_serve_options(platform::program_arguments(0, nullptr), serve::kLauncherFlags);
  if (!options) {
    show_error(options.error().text() +
               "\n\nusage: KorvaleLauncher [--catalogue-url URL] [--update-endpoint URL] "
               "[--update-pubkey KEY]");
    return 2;
  }
  auto instance = std::make_unique<windows::SingleInstance>(kInstanceName);
  if (!instance->is_first()) {
    if (instance->notify_first(kReachFirstMs))
      return 0;
    // The running launcher did not answer: it is ending. Run in its place once it has.
    if (!instance->take_over(kReachFirstMs))
      return 1;
  }
  return run_launcher(*options, std::move(instance));
}
