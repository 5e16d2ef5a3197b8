// EventHub: the EventSink of the loopback bridge. Every connected Server-Sent Events listener
// gets its own queue; emit() appends to all of them.
// Thread-safety: every member may be called from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "runtime/event_sink.h"

namespace korvale::serve {

class EventHub final : public EventSink {
 public:
  class Subscription;

  void emit(std::string_view event, const Json& payload) override;

  // A new listener that receives every event emitted from now on.
  std::shared_ptr<Subscription> subscribe();

  // Wakes every listener and makes its next() return nothing from now on.
  void close();

 private:
  std::mutex mutex_;
  std::set<std::shared_ptr<Subscription>> listeners_;
  bool closed_ = false;
};

class EventHub::Subscription {
 public:
  // The next event as one Server-Sent Events message, a keep-alive comment after `wait` without
  // events, or nothing once the hub is closed or the listener has unsubscribed.
  std::optional<std::string> next(std::chrono::milliseconds wait);
  void unsubscribe();

 private:
  friend class EventHub;
  void push(std::string message);
  bool closed();
  void close();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> queue_;
  bool closed_ = false;
};

}  // namespace korvale::serve
