// The update facility's operations: they hand the call to the program's one UpdaterFacility,
// which runs it off the calling thread.
#include "bridge/facility_table.h"
#include "updater/updater_facility.h"

namespace korvale::bridge {

void updater_check_operation(const FacilityCall& call, Responder responder) {
  call.deps.updater.check(std::move(responder));
}

void updater_download_and_install_operation(const FacilityCall& call, Responder responder) {
  call.deps.updater.download_and_install(std::move(responder));
}

}  // namespace korvale::bridge
