/*
 * Filters events on their way to the transport: deliver_event() drops those addressed to another
 * window, then emit() drops those nobody listens to.
 */
#include "bridge/page_side.h"

namespace korvale::bridge {

void PageSide::emit(std::string_view event, const Json& payload) {
  if (listeners_.listened(event))
    transport_events_.emit(event, payload);
}

void PageSide::deliver_event(std::optional<std::string_view> target, std::string_view event,
                             const Json& payload) {
  if (target && *target != window_label_)
    return;
  emit(event, payload);
}

}  // namespace korvale::bridge
