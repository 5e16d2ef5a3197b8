/*
 * Keeps the waiting connections in one list in order of arrival, so that the first match from the
 * front is the one that has waited longest.
 */
#include "bridge/loopback/head_watch.h"

#include <algorithm>

namespace korvale::bridge {

void HeadWatch::enter(Cuttable& connection, const std::string& client) {
  std::lock_guard lock(mutex_);
  const auto is_this = [&](const Entry& entry) { return entry.connection == &connection; };
  if (std::any_of(entries_.begin(), entries_.end(), is_this))
    return;
  entries_.push_back({&connection, client});
  const auto of_client = [&](const Entry& entry) { return entry.client == client; };
  if (static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(), of_client)) >
      limits_.per_client) {
    auto oldest = std::find_if(entries_.begin(), entries_.end(), of_client);
    // Runs under mutex_, which is not recursive: a cut() that called leave() would deadlock.
    oldest->connection->cut();
    entries_.erase(oldest);
  }
  // One removal is enough, as each enter() adds at most one entry.
  if (entries_.size() > limits_.total) {
    entries_.front().connection->cut();
    entries_.pop_front();
  }
}

void HeadWatch::leave(Cuttable& connection) {
  std::lock_guard lock(mutex_);
  entries_.remove_if([&](const Entry& entry) { return entry.connection == &connection; });
}

size_t HeadWatch::watched() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace korvale::bridge
