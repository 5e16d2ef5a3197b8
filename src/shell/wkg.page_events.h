// PageEvents: the event channel of the web view: each event the page listens to is delivered to
// it on the main thread; events sent before the page is attached, or that nobody listens to, are
// dropped.
// Thread-safety: emit() may be called from any thread; attach() on the main thread.
#pragma once

#include <atomic>

#include "bridge/event_listeners.h"
#include "runtime/event_sink.h"
#include "shell/wkg.webview.h"

namespace korvale::shell {

class PageEvents final : public EventSink {
 public:
  // From now on events go to `page` when `listeners` has a listener for them. Both live as long as
  // the process.
  void attach(PageView& page, const bridge::EventListeners& listeners) {
    listeners_ = &listeners;
    page_.store(&page);
  }

  void emit(std::string_view event, const Json& payload) override {
    PageView* page = page_.load();
    if (page == nullptr)
      return;
    run_on_main([page, listeners = listeners_, event = std::string(event), payload] {
      if (listeners->listened(event))
        page->send_event(event, payload);
    });
  }

 private:
  const bridge::EventListeners* listeners_ = nullptr;
  std::atomic<PageView*> page_{nullptr};
};

}  // namespace korvale::shell
