// korvale-serve: the launcher's core behind a loopback HTTP bridge, for a real browser and for
// tests. Prints "listening on http://127.0.0.1:PORT/?token=TOKEN" once ready; SIGINT or SIGTERM
// (Ctrl-C or Ctrl-Break on Windows) stops it.
#include <iostream>

#include "app/logging.h"
#include "bridge/loopback/headless_desktop.h"
#include "bridge/loopback/loopback_bridge.h"
#include "bridge/loopback/serve_options.h"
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

  bridge::HeadlessDesktop desktop;
  // The updater replaces only a file named on the command line: korvale-serve itself is no
  // launcher an update could replace. A busy --port never stops the start: another port serves,
  // and the listening line names it.
  auto loopback = bridge::LoopbackBridge::start({.core = bridge::core_settings(*options, {}),
                                                 .port = options->port,
                                                 .ui_dir = options->ui_dir},
                                                desktop);
  if (!loopback) {
    std::cerr << "korvale-serve: " << loopback.error().text() << "\n";
    return 1;
  }
  const platform::StopRequests stop_requests([&loopback](int) { (*loopback)->stop(); });
  if ((*loopback)->bound().moved)
    std::cerr << "korvale-serve: port " << options->port << " is in use; listening on another\n";
  std::cout << "listening on " << (*loopback)->page_address() << std::endl;
  (*loopback)->run();
  return 0;
}
