/*
 * Takes calls named "<facility>.<operation>" through the permission and address checks and on to
 * the function in the operation table. When handle returns false the responder is untouched and
 * the caller must still answer; true means that the call was answered or its responder handed on.
 */
#include "bridge/facility_router.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/command_handler.h"

namespace korvale::bridge {

FacilityRouter::FacilityRouter(const PermissionSet& permissions, FacilityDeps deps,
                               std::vector<std::string> registered)
    : permissions_(permissions), deps_(deps), registered_(std::move(registered)) {}

bool FacilityRouter::is_facility(std::string_view facility) const {
  const auto builtin = builtin_facilities();
  return std::find(builtin.begin(), builtin.end(), facility) != builtin.end() ||
         std::find(registered_.begin(), registered_.end(), facility) != registered_.end();
}

bool FacilityRouter::handle(std::string_view name, const Json& args, const CallOrigin& origin,
                            Responder& responder) {
  const size_t dot = name.find('.');
  // The first dot ends the facility, so "window.title" belongs to "window".
  if (dot == std::string_view::npos || !is_facility(name.substr(0, dot)))
    return false;

  const FacilityOperationEntry* entry = find_facility_operation(name);
  // Unlisted operations are checked under their own name, so that whatever the set does not
  // grant is refused before anyone learns whether it exists.
  const std::string_view permission = entry != nullptr ? entry->permission : name;
  // The permission can differ from the name: "dialog.ask" is checked as "dialog.message".
  if (!permissions_.allows(permission, origin)) {
    responder.respond(CommandError::message(not_allowed_text(name)));
    return true;
  }
  if (entry == nullptr) {
    responder.respond(CommandError::message(command_not_found_text(name)));
    return true;
  }
  if (!entry->url_arg.empty()) {
    const Json address = args.is_object() ? args.value(entry->url_arg, Json()) : Json();
    // An address that is not a string skips this check and is left to the operation's own argument
    // reading.
    if (address.is_string() && !permissions_.url_allowed(permission, address.get<std::string>())) {
      responder.respond(
          CommandError::message(fmt::format("Not allowed to open {}", address.get<std::string>())));
      return true;
    }
  }
  const FacilityCall call{name, *entry, args, deps_};
  entry->run(call, std::move(responder));
  return true;
}

// CallRouter uses this text too, so both kinds of refusal read the same.
std::string not_allowed_text(std::string_view name) {
  return fmt::format("Command {} not allowed by ACL", name);
}

}  // namespace korvale::bridge
