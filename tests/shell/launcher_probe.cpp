// A test build of the desktop program: the same start-up sequence, window and bridge, serving a
// probe page instead of the application's page, plus test-only calls: "probe_emit" sends an
// event through the core's event channel, "probe_report" prints its arguments as one line
// "PROBE-REPORT <json>", "probe_next" answers the next line of standard input as JSON (an empty
// object once input ends) and "probe_drop" drops its call unanswered.
// With --slow it serves a page that holds its first paint back; with --contract a page that
// carries out the steps it takes from "probe_next".
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "shell/startup.h"

namespace korvale::assets {
std::span<const EmbeddedAsset> probe_page_assets();
std::span<const EmbeddedAsset> slow_page_assets();
std::span<const EmbeddedAsset> contract_page_assets();
}  // namespace korvale::assets

namespace {

using namespace korvale;

std::span<const assets::EmbeddedAsset> page_named_by(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--slow")
    return assets::slow_page_assets();
  if (mode == "--contract")
    return assets::contract_page_assets();
  return assets::probe_page_assets();
}

// Answers with the next line of standard input, read on a thread of its own so that the window
// goes on while the test has not written it yet.
void answer_next_line(Responder& responder) {
  std::thread([responder = std::move(responder)]() mutable {
    std::string line;
    if (std::getline(std::cin, line))
      responder.respond(Json::parse(line, nullptr, false));
    else
      responder.respond(Json::object());
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  shell::LaunchSettings settings;
  settings.page = page_named_by(argc, argv);
  settings.extra_routes = [](EventSink& events) {
    return std::vector<CallRoute>{
        [&events](std::string_view name, const Json& args, Responder& responder) {
          if (name == "probe_next") {
            answer_next_line(responder);
            return true;
          }
          if (name == "probe_drop") {
            Responder dropped = std::move(responder);
            return true;
          }
          if (name == "probe_emit") {
            events.emit(args.value("event", ""), args.value("payload", Json()));
          } else if (name == "probe_report") {
            std::cout << "PROBE-REPORT " << args.dump() << std::endl;
          } else {
            return false;
          }
          responder.respond(Json(nullptr));
          return true;
        }};
  };
  shell::run_launcher(settings);
}
