// PageSide: the page as the core and the facilities see it, the same for every front end: the
// application's identity, the window the page lives in, the events it listens to, and the delivery
// of events to it through the transport's event channel. It is the one place that decides which
// events reach the page: those it listens to (event.listen), over every transport alike; an
// event nobody listens to goes nowhere.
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

class PageSide final : public EventSink {
 public:
  // Events the page listens to go to `transport_events`, the transport's channel to the page.
  PageSide(AppIdentity identity, std::string window_label, EventSink& transport_events)
      : identity_(std::move(identity)),
        window_label_(std::move(window_label)),
        transport_events_(transport_events) {}

  const AppIdentity& identity() const { return identity_; }
  const std::string& window_label() const { return window_label_; }
  EventListeners& listeners() { return listeners_; }
  const EventListeners& listeners() const { return listeners_; }

  // Sends `event` with `payload` to the page when it listens to the event.
  void emit(std::string_view event, const Json& payload) override;

  // emit(), when `target` is the page's window's label or there is no target; an event for
  // another window goes nowhere (the program has one).
  void deliver_event(std::optional<std::string_view> target, std::string_view event,
                     const Json& payload);

 private:
  AppIdentity identity_;
  std::string window_label_;
  EventSink& transport_events_;
  EventListeners listeners_;
};

}  // namespace korvale::bridge
