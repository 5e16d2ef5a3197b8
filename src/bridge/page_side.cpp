#include "bridge/page_side.h"

namespace korvale::bridge {

void PageSide::deliver_event(std::optional<std::string_view> target, std::string_view event,
                             const Json& payload) {
  if (target && *target != window_label_)
    return;
  page_events_.emit(event, payload);
}

}  // namespace korvale::bridge
