// PageEvents: the event channel of the web view: each event the core sends the page is delivered
// to it on the main thread; events sent before the page is attached are dropped. Which events the
// page receives is the core's decision (PageSide: those it listens to), as over every transport.
// Thread-safety: emit() may be called from any thread; attach() on the main thread.
#pragma once

#include <atomic>

#include "runtime/event_sink.h"
#include "shell/wkg.webview.h"

namespace korvale::shell {

class PageEvents final : public EventSink {
 public:
  // From now on events go to `page`, which lives as long as the process.
  void attach(PageView& page) { page_.store(&page); }

  void emit(std::string_view event, const Json& payload) override {
    PageView* page = page_.load();
    if (page == nullptr)
      return;
    run_on_main([page, event = std::string(event), payload] { page->send_event(event, payload); });
  }

 private:
  std::atomic<PageView*> page_{nullptr};
};

}  // namespace korvale::shell
