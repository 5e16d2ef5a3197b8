// korvale-serve: the launcher's core behind a loopback HTTP bridge, for a real browser and for
// tests. Prints "listening on http://127.0.0.1:PORT/?token=TOKEN" once ready; SIGINT or SIGTERM
// (Ctrl-C or Ctrl-Break on Windows) stops it.
#include <iostream>

#include "app/logging.h"
#include "bridge/event_hub.h"
#include "bridge/headless_desktop.h"
#include "bridge/kept_port.h"
#include "bridge/loopback_server.h"
#include "bridge/page_core.h"
#include "bridge/serve_options.h"
#include "bridge/startup_trace.h"
#include "platform/platform.h"
#include "platform/stop_requests.h"

int main(int argc, char** argv) {
  using namespace korvale;
  startup_trace::mark("main entered");
  auto options = bridge::parse_serve_options(platform::program_arguments(argc, argv));
  if (!options) {
    std::cerr << options.error().text() << "\n" << bridge::kServeUsage << "\n";
    return 2;
  }
  logging::init();
  logging::write_start_line();

  bridge::EventHub events;
  // A run started by the restart after a self-update keeps the address and token of the run
  // before, which the browser tab holds.
  const auto handed_over = bridge::take_handed_over_run();
  const std::string token = handed_over ? handed_over->token : bridge::random_token();
  bridge::HeadlessDesktop desktop;
  // The updater replaces only a file named on the command line: korvale-serve itself is no
  // launcher an update could replace.
  auto core = bridge::PageCore::create(bridge::core_settings(*options, {}), events, desktop);
  if (!core) {
    std::cerr << "internal fault: the built-in configuration does not read\n";
    return 1;
  }
  startup_trace::mark("core ready");
  bridge::LoopbackServer server(**core, events, token, options->ui_dir);
  const platform::StopRequests stop_requests([&server](int) { server.stop(); });

  // A busy --port never stops the start: another port serves, and the listening line names it.
  const auto bound =
      bridge::bind_preferring(server, handed_over ? handed_over->port : options->port);
  if (!bound) {
    std::cerr << "korvale-serve: cannot listen on 127.0.0.1:" << options->port << "\n";
    return 1;
  }
  if (bound->moved)
    std::cerr << "korvale-serve: port " << options->port << " is in use; listening on another\n";
  desktop.hand_over_on_restart(bound->port, token);
  std::cout << "listening on http://127.0.0.1:" << bound->port << "/?token=" << token << std::endl;
  startup_trace::mark("listening");
  server.run();
  return 0;
}
