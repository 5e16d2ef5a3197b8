// CallRouter: where every page call goes, whatever the transport. A call from a document other
// than the application's own page is refused ("Command <name> not allowed by ACL"); otherwise the
// routes are tried in order (the core's commands first), then the facilities behind their
// permission gate, and a name that none of them knows is answered "Command <name> not found".
// Every call is answered exactly once.
// Thread-safety: add_route() during start-up only; dispatch() from any thread afterwards. The
// facility router must outlive this one.
#pragma once

#include <string_view>
#include <vector>

#include "bridge/facility_router.h"
#include "bridge/permission_set.h"
#include "common/json.h"
#include "runtime/call_route.h"
#include "runtime/responder.h"

namespace korvale::bridge {

class CallRouter {
 public:
  CallRouter(std::vector<CallRoute> routes, FacilityRouter& facilities)
      : routes_(std::move(routes)), facilities_(facilities) {}

  // Adds a route after the others, before the facilities.
  void add_route(CallRoute route) { routes_.push_back(std::move(route)); }

  // Answers the call `name` with `args` from `origin` exactly once through `responder`, now or
  // later.
  void dispatch(std::string_view name, const Json& args, const CallOrigin& origin,
                Responder responder) const;

 private:
  std::vector<CallRoute> routes_;
  FacilityRouter& facilities_;
};

}  // namespace korvale::bridge
