// FacilityRouter: the route of page calls to the shell's facilities. A name of the form
// "<facility>.<operation>" whose facility exists passes the permission gate first: refused with
// "Command <name> not allowed by ACL" unless the permission set grants the operation to the
// calling window and page, and the address it opens is on the allow-list; then it runs from the
// operation table, or is answered "Command <name> not found" when the table has no such row.
// Every other name is left to the next route.
// Thread-safety: handle() runs on the thread that delivers page calls; the permission set and
// what `deps` names must outlive the router.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bridge/facility_table.h"
#include "bridge/permission_set.h"
#include "common/json.h"
#include "runtime/responder.h"

namespace korvale::bridge {

class FacilityRouter {
 public:
  // `registered` are the facilities registered at start-up, besides the built-in ones.
  FacilityRouter(const PermissionSet& permissions, FacilityDeps deps,
                 std::vector<std::string> registered);

  // Returns false, without answering, when `name` names no facility operation; otherwise the
  // call is answered exactly once through `responder`.
  bool handle(std::string_view name, const Json& args, const CallOrigin& origin,
              Responder& responder);

 private:
  bool is_facility(std::string_view facility) const;

  const PermissionSet& permissions_;
  FacilityDeps deps_;
  std::vector<std::string> registered_;
};

// "Command <name> not allowed by ACL".
std::string not_allowed_text(std::string_view name);

}  // namespace korvale::bridge
