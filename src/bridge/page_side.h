// PageSide: the page as the facilities see it, the same for every front end: the application's
// identity, the window the page lives in, the events it listens to, and the delivery of events
// to it through the front end's event channel.
// Thread-safety: every member may be called from any thread; the event sink must outlive it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/event_listeners.h"
#include "common/json.h"
#include "runtime/event_sink.h"

namespace korvale::bridge {

struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
};

class PageSide {
 public:
  PageSide(AppIdentity identity, std::string window_label, EventSink& page_events)
      : identity_(std::move(identity)),
        window_label_(std::move(window_label)),
        page_events_(page_events) {}

  const AppIdentity& identity() const { return identity_; }
  const std::string& window_label() const { return window_label_; }
  EventListeners& listeners() { return listeners_; }
  const EventListeners& listeners() const { return listeners_; }

  // Sends `event` with `payload` to the page when `target` is its window's label or there is no
  // target; an event for another window goes nowhere (the program has one).
  void deliver_event(std::optional<std::string_view> target, std::string_view event,
                     const Json& payload);

 private:
  AppIdentity identity_;
  std::string window_label_;
  EventSink& page_events_;
  EventListeners listeners_;
};

}  // namespace korvale::bridge
