// PageCore: the core as one page sees it, assembled in this one place for every front end: the
// install state, the command handler, the updater, the built-in configuration, the permission set,
// the facilities and the call router, built from one settings struct. Its dispatch() is the whole
// page↔core contract for calls; events reach the page through the event sink the front end gives,
// those the page listens to only (PageSide decides, for every transport).
// Thread-safety: add_route() during start-up only; the rest from any thread. The event sink and
// the desktop must outlive the core; the destructor waits for running commands and updates.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_context.h"
#include "app/command_handler.h"
#include "bridge/app_config.h"
#include "bridge/call_router.h"
#include "bridge/desktop.h"
#include "bridge/facility_router.h"
#include "bridge/page_side.h"
#include "bridge/permission_set.h"
#include "bridge/updater_facility.h"
#include "common/result.h"
#include "install/install_state.h"
#include "runtime/event_sink.h"
#include "updater/updater.h"

namespace korvale::bridge {

struct CoreSettings {
  // What the commands run with (the catalogue's address).
  CommandSettings commands = command_settings();
  // The self-update: its feed, its key and the file an update replaces (none: updates are off).
  updater::UpdaterSettings updater = updater::default_updater_settings();
};

class PageCore {
 public:
  // Finishes or rolls back the installs an earlier run left unfinished, reads the built-in
  // configuration and permission set and assembles the core. An error only when the built-in
  // documents do not read (an internal fault).
  static Result<std::unique_ptr<PageCore>> create(CoreSettings settings,
                                                  EventSink& transport_events, Desktop& desktop);
  ~PageCore();
  PageCore(const PageCore&) = delete;
  PageCore& operator=(const PageCore&) = delete;

  // Answers the page call `name` with `args` from `origin` exactly once, now or later.
  void dispatch(std::string_view name, const Json& args, const CallOrigin& origin,
                Responder responder) const {
    router_.dispatch(name, args, origin, std::move(responder));
  }

  // The origin of a call from the application's own page in its window: what every call of a
  // transport that only the own page can reach comes from.
  CallOrigin own_page() const { return CallOrigin::own_page_in(config_.window.label); }

  // Adds a route of page calls after the core's commands, before the facilities.
  void add_route(CallRoute route) { router_.add_route(std::move(route)); }

  const AppConfig& config() const { return config_; }
  const PermissionSet& permissions() const { return permissions_; }
  // The core's channel of events to the page: an event goes on to the transport when the page
  // listens to it.
  EventSink& page_events() { return page_; }

 private:
  PageCore(AppConfig config, PermissionSet permissions, CoreSettings settings,
           EventSink& transport_events, Desktop& desktop);

  const AppConfig config_;
  const PermissionSet permissions_;
  InstallState install_state_;
  PageSide page_;
  CommandContext command_context_;
  CommandHandler commands_;
  UpdaterFacility updater_;
  FacilityRouter facilities_;
  CallRouter router_;
};

}  // namespace korvale::bridge
