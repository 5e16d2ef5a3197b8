// EventListeners: the events the page listens to, so that only events somebody waits for are
// delivered. Each listen() gives a fresh id that unlisten() takes back.
// Thread-safety: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace korvale::bridge {

class EventListeners {
 public:
  // Registers a listener of `event` and returns its id (never 0).
  std::uint64_t listen(std::string_view event);
  // Removes listener `id` of `event`. Returns false when there was no such listener.
  bool unlisten(std::string_view event, std::uint64_t id);
  // True iff at least one listener of `event` is registered.
  bool listened(std::string_view event) const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::string> listeners_;
};

// True iff `event` is a valid event name: non-empty, made of letters, digits, '-', '/', ':' and
// '_'.
bool is_valid_event_name(std::string_view event);

}  // namespace korvale::bridge
