// The update facility's operations: they hand the call to the program's one UpdaterFacility,
// which runs it off the calling thread.
#include "facilities/facility_table.h"
#include "updater/updater_facility.h"

namespace korvale::facilities {
namespace {

updater::UpdaterFacility* updater_of(const FacilityCall& call) {
  return call.host.state().get<updater::UpdaterFacility>();
}

CommandError no_updater() {
  return CommandError::message("the update service is not running");
}

}  // namespace

void updater_check_operation(const FacilityCall& call, Responder responder) {
  if (auto* updater = updater_of(call))
    return updater->check(std::move(responder));
  responder.respond(no_updater());
}

void updater_download_and_install_operation(const FacilityCall& call, Responder responder) {
  if (auto* updater = updater_of(call))
    return updater->download_and_install(std::move(responder));
  responder.respond(no_updater());
}

}  // namespace korvale::facilities
