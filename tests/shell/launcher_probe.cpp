// A test build of the desktop program: the same start-up sequence, window and bridge, serving a
// probe page instead of the application's page, plus two test-only calls: "probe_emit" sends an
// event through the core's event channel and "probe_report" prints its arguments as one line
// "PROBE-REPORT <json>". With --slow it serves a page that holds its first paint back.
#include <cstring>
#include <iostream>

#include "shell/startup.h"

namespace korvale::assets {
std::span<const EmbeddedAsset> probe_page_assets();
std::span<const EmbeddedAsset> slow_page_assets();
}  // namespace korvale::assets

int main(int argc, char** argv) {
  using namespace korvale;
  shell::LaunchSettings settings;
  const bool slow = argc > 1 && std::strcmp(argv[1], "--slow") == 0;
  settings.page = slow ? assets::slow_page_assets() : assets::probe_page_assets();
  settings.extra_routes = [](EventSink& events) {
    return std::vector<CallRoute>{
        [&events](std::string_view name, const Json& args, Responder& responder) {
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
