/*
 * Refuses calls from foreign documents, then offers each call to the routes and last to the
 * facilities.
 */
#include "bridge/call_router.h"

#include "app/command_handler.h"

namespace korvale::bridge {

void CallRouter::dispatch(std::string_view name, const Json& args, const CallOrigin& origin,
                          Responder responder) const {
  // Only the application's own page may call anything at all.
  if (!origin.own_page)
    return responder.respond(CommandError::message(not_allowed_text(name)));
  for (const CallRoute& route : routes_) {
    // True means the route has taken on the answer; going on could answer twice.
    if (route(name, args, responder))
      return;
  }
  if (facilities_.handle(name, args, origin, responder))
    return;
  responder.respond(CommandError::message(command_not_found_text(name)));
}

}  // namespace korvale::bridge
