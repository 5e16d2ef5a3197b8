/*
 * Keeps a mutex-guarded map from listener id to event name, in which one event may have several
 * listeners, and checks event names.
 */
#include "bridge/event_listeners.h"

#include <algorithm>
#include <cctype>

namespace korvale::bridge {

std::uint64_t EventListeners::listen(std::string_view event) {
  std::lock_guard lock(mutex_);
  // Ids count upwards and are not reused, so a late unlisten cannot remove a newer listener.
  const std::uint64_t id = next_id_++;
  listeners_.emplace(id, std::string(event));
  return id;
}

bool EventListeners::unlisten(std::string_view event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(id);
  // An id registered for another event counts as unknown.
  if (it == listeners_.end() || it->second != event)
    return false;
  listeners_.erase(it);
  return true;
}

bool EventListeners::listened(std::string_view event) const {
  std::lock_guard lock(mutex_);
  return std::any_of(listeners_.begin(), listeners_.end(),
                     [&](const auto& entry) { return entry.second == event; });
}

bool is_valid_event_name(std::string_view event) {
  return !event.empty() && std::all_of(event.begin(), event.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

}  // namespace korvale::bridge
