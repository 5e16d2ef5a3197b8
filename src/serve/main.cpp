// korvale-serve: the launcher's core behind a loopback HTTP bridge, for a real browser and for
// tests. Prints "listening on http://127.0.0.1:PORT/?token=TOKEN" once ready; SIGINT or SIGTERM
// (Ctrl-C or Ctrl-Break on Windows) stops it.
#include <cstdio>
#include <iostream>

#include "app/command_handler.h"
#include "app/logging.h"
#include "facilities/app_config.h"
#include "facilities/facility_router.h"
#include "facilities/headless_host.h"
#include "install/install_state.h"
#include "install/recovery.h"
#include "platform/platform.h"
#include "serve/event_hub.h"
#include "serve/kept_port.h"
#include "serve/loopback_server.h"
#include "serve/serve_options.h"
#include "serve/stop_signal.h"
#include "updater/updater_facility.h"

int main(int argc, char** argv) {
  using namespace korvale;
  auto options = serve::parse_serve_options(platform::program_arguments(argc, argv));
  if (!options) {
    std::cerr << options.error().text() << "\n" << serve::kServeUsage << "\n";
    return 2;
  }
  logging::init();
  logging::write_start_line();
  recover_interrupted_installs();

  InstallState install_state;
  serve::EventHub events;
  CommandSettings settings = default_command_settings();
  if (options->catalogue_url)
    settings.catalogue_url = *options->catalogue_url;
  CommandContext context{install_state, events, settings};
  CommandHandler commands(context);

  // The facilities behind the same permission gate as in the window; the browser tab
  // stands for the main window showing the application's own page.
  auto config = facilities::parse_app_config(facilities::embedded_app_json());
  auto permissions = facilities::PermissionSet::parse(facilities::embedded_capabilities_json());
  if (!config || !permissions) {
    std::cerr << "internal fault: the built-in configuration does not read\n";
    return 1;
  }
  facilities::HeadlessHost facility_host(config->identity, events);
  facility_host.state().manage(
      // The updater replaces only a file named on the command line: korvale-serve itself is no
      // launcher an update could replace.
      std::make_shared<updater::UpdaterFacility>(serve::update_settings(*options, {}), events));
  facilities::FacilityRouter facilities(*permissions, facility_host,
                                        {"opener", "shell", "dialog", "updater", "process"});

  std::vector<CallRoute> routes{[&commands](std::string_view name, const Json& args, Responder& r) {
                                  return commands.handle(name, args, r);
                                },
                                facilities.route(config->window.label, true)};
  const std::string token = serve::random_token();
  serve::LoopbackServer server(std::move(routes), events, token, options->ui_dir);
  const serve::StopSignal stop_signal([&server] { server.stop(); });

  // A busy --port never stops the start: another port serves, and the listening line names it.
  const auto bound = serve::bind_preferring(server, options->port);
  if (bound) {
    if (bound->moved)
      std::cerr << "korvale-serve: port " << options->port << " is in use; listening on another\n";
    std::cout << "listening on http://127.0.0.1:" << bound->port << "/?token=" << token
              << std::endl;
    server.run();
  } else {
    std::cerr << "korvale-serve: cannot listen on 127.0.0.1:" << options->port << "\n";
  }
  return bound ? 0 : 1;
}
