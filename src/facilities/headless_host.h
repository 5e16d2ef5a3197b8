// HeadlessHost: the FacilityHost of the loopback bridge, where the page runs in a browser tab:
// the application queries answer as in the window, events go to the bridge's event channel
// (listening is a no-op there, since every event reaches the browser), a restart runs the program
// again in this process shortly after answering, and what needs a window, a native dialog or
// ending the process answers that it is not available.
// Thread-safety: every member may be called from any thread.
#pragma once

#include "facilities/facility_host.h"
#include "runtime/event_sink.h"

namespace korvale::facilities {

class HeadlessHost final : public FacilityHost {
 public:
  HeadlessHost(AppIdentity identity, EventSink& events)
      : identity_(std::move(identity)), events_(events) {}

  const AppIdentity& identity() const override { return identity_; }
  ManagedState& state() override { return state_; }
  EventListeners& listeners() override { return listeners_; }
  void deliver_event(std::optional<std::string_view> target, std::string_view event,
                     const Json& payload) override;
  Result<Json> window_query(std::string_view operation) override;
  Result<Json> webview_query(std::string_view operation) override;
  void show_dialog(DialogRequest request, Responder responder) override;
  Result<void> open_with_system(std::string_view uri) override;
  Result<void> reveal_in_folder(std::string_view path) override;
  Result<void> exit_process(int code) override;
  Result<void> restart_process() override;

 private:
  AppIdentity identity_;
  EventSink& events_;
  ManagedState state_;
  EventListeners listeners_;
};

}  // namespace korvale::facilities
