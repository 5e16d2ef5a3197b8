// KorvaleLauncher.exe: the launcher on Windows. The core answers the page over the loopback bridge
// (on a thread of its own) and the page shows in an application-mode browser window; the main
// thread runs the window messages. One instance runs per session: a later start brings the
// running window forward and ends.
// The bridge's sockets need winsock2.h before windows.h.
#include <winsock2.h>
// Then windows.h.
#include <windows.h>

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
#include "serve/kept_port.h"
#include "serve/loopback_server.h"
#include "serve/serve_options.h"
#include "updater/install.h"
#include "updater/updater_facility.h"
#include "updater/win32.download_folder.h"
#include "windows/update_handover.h"
#include "windows/win32.facility_host.h"
#include "windows/win32.first_start.h"
#include "windows/win32.message_box.h"
#include "windows/win32.page_opening.h"
#include "windows/win32.program_folder.h"

namespace {

using namespace korvale;

// How long a later start waits for the running launcher to answer, or to end when it is ending.
constexpr DWORD kReachFirstMs = 10'000;
// How long the bridge gets to finish the calls it is answering once the window has closed.
constexpr auto kBridgeStopGrace = std::chrono::seconds(5);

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

int run_launcher(const serve::ServeOptions& options, const std::vector<std::string>& arguments,
                 const std::filesystem::path& data,
                 std::unique_ptr<windows::SingleInstance> instance) {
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
  server.set_document_title(config->window.title);
  const auto port = serve::bind_kept_port(server, windows::kept_port_file(data));
  if (!port) {
    log->error("cannot listen on 127.0.0.1");
    windows::show_error_box("Korvale for Editor cannot start: no local port is free for its page.");
    return 1;
  }
  std::promise<void> bridge_ended;
  std::future<void> bridge_done = bridge_ended.get_future();
  std::thread bridge([&server, &bridge_ended] {
    server.run();
    bridge_ended.set_value();
  });

  const std::string address = fmt::format("http://127.0.0.1:{}/?token={}", port->port, token);
  if (auto opened = windows::open_page_window(address, windows::browser_profile(data)); opened) {
    window = std::move(*opened);
    host.set_window(window.get());
    window->wait_for_close();
    host.set_window(nullptr);
    window->close();
  } else {
    log->error("cannot show the window: {}", opened.error().text());
    windows::show_error_box("Korvale for Editor cannot show its window: " + opened.error().text());
  }
  stop_bridge(server, bridge, bridge_done);

  const windows::Ending ending = host.ending();
  // Before the instance goes: the update's setup waits for that to start the new version.
  if (ending.restart && updater::installer_started()) {
    if (auto kept =
            windows::save_restart_arguments(windows::restart_arguments_file(data), arguments);
        !kept)
      log->warn("the options are not kept across the update: {}", kept.error().text());
  }
  spdlog::shutdown();
  // Gone before a restart, so that the new start is the first one.
  instance.reset();
  if (ending.restart && executable) {
    const CommandError failure = updater::restart_process(*executable);
    windows::show_error_box("Korvale for Editor cannot start again: " + failure.text());
  }
  // The core's objects are not taken apart: a dialog may still hold a call of the stopped bridge.
  ExitProcess(static_cast<UINT>(ending.exit_code));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::filesystem::path data = windows::program_data_folder();
  std::vector<std::string> arguments = platform::program_arguments(0, nullptr);
  if (windows::take_flag(arguments, windows::kAfterUpdateFlag)) {
    arguments = windows::take_restart_arguments(windows::restart_arguments_file(data),
                                                std::move(arguments));
  }
  auto options = serve::parse_serve_options(arguments, serve::kLauncherFlags);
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
