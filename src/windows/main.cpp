// KorvaleLauncher.exe: the launcher on Windows. The core answers the page over the loopback bridge
// (on a thread of its own) and the page shows in an application-mode browser window; the main
// thread runs the window messages. One instance runs per session: a later start brings the
// running window forward and ends.
// The bridge's sockets need winsock2.h before windows.h.
#include <winsock2.h>
// Then windows.h.
#include <windows.h>

#include <memory>

#include "app/logging.h"
#include "bridge/loopback/bridge_thread.h"
#include "bridge/loopback/loopback_bridge.h"
#include "bridge/loopback/serve_options.h"
#include "bridge/startup_trace.h"
#include "build_config.h"
#include "platform/platform.h"
#include "platform/win32/win32_text.h"
#include "updater/install.h"
#include "updater/win32.download_folder.h"
#include "windows/update_handover.h"
#include "windows/win32.desktop.h"
#include "windows/win32.ending.h"
#include "windows/win32.first_start.h"
#include "windows/win32.message_box.h"
#include "windows/win32.page_opening.h"
#include "windows/win32.program_folder.h"

namespace {

using namespace korvale;

// How long a later start waits for the running launcher to answer, or to end when it is ending.
constexpr DWORD kReachFirstMs = 10'000;

// Shows the page at `address` in its window and waits until the window closes.
void show_page(const std::string& address, const std::filesystem::path& data,
               windows::WindowsDesktop& desktop, std::unique_ptr<windows::PageWindow>& window) {
  auto opened = windows::open_page_window(address, windows::browser_profile(data));
  if (!opened) {
    logging::logger("korvale::windows")->error("cannot show the window: {}", opened.error().text());
    windows::show_error_box("Korvale for Editor cannot show its window: " + opened.error().text());
    return;
  }
  window = std::move(*opened);
  startup_trace::mark("browser window opened");
  desktop.set_window(window.get());
  window->wait_for_close();
  desktop.set_window(nullptr);
  window->close();
}

int run_launcher(const bridge::ServeOptions& options, const std::vector<std::string>& arguments,
                 const std::filesystem::path& data,
                 std::unique_ptr<windows::SingleInstance> instance) {
  logging::write_start_line();
  auto log = logging::logger("korvale::windows");

  windows::WindowsDesktop desktop(build::kProductName, *instance);
  // An update replaces the program that is running, wherever it was installed.
  const auto executable = updater::current_executable();
  auto loopback = bridge::LoopbackBridge::start(
      {.core = bridge::core_settings(options, executable ? *executable : std::filesystem::path()),
       .kept_port_file = windows::kept_port_file(data),
       .window_title = true},
      desktop);
  if (!loopback) {
    log->error("{}", loopback.error().text());
    windows::show_error_box("Korvale for Editor cannot start: " + loopback.error().text());
    return 1;
  }

  std::unique_ptr<windows::PageWindow> window;
  auto listening = instance->listen({[&window] {
                                       if (window)
                                         window->bring_forward();
                                     },
                                     [] { PostQuitMessage(0); }});
  if (!listening)
    log->warn("a later start cannot reach this one: {}", listening.error().text());

  bridge::BridgeThread bridge((*loopback)->server());
  show_page((*loopback)->page_address(), data, desktop, window);
  bridge.stop();
  windows::end_launcher(desktop.ending(), arguments, data, std::move(instance), executable);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  startup_trace::mark("main entered");
  const std::filesystem::path data = windows::program_data_folder();
  std::vector<std::string> arguments = platform::program_arguments(0, nullptr);
  if (windows::take_flag(arguments, windows::kAfterUpdateFlag)) {
    arguments = windows::take_restart_arguments(windows::restart_arguments_file(data),
                                                std::move(arguments));
  }
  auto options = bridge::parse_serve_options(arguments, bridge::kLauncherFlags);
  if (!options) {
    windows::show_error_box(options.error().text() +
                            "\n\nusage: KorvaleLauncher [--catalogue-url URL] [--update-endpoint "
                            "URL] [--update-pubkey KEY]");
    return 2;
  }
  logging::init({.file = windows::log_file(data)});
  windows::FirstStart start = windows::claim_first_start(
      platform::win32::to_wide(build::kIdentifier).value_or(L"KorvaleLauncher"), kReachFirstMs);
  if (!start.instance)
    return start.exit_code;
  if (auto downloads = updater::update_download_folder())
    windows::remove_update_downloads(*downloads);
  return run_launcher(*options, arguments, data, std::move(start.instance));
}
