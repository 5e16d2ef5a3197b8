// ShellBuilder: assembles the desktop shell before it runs: the facilities the page may address,
// the state shared with the commands, the hook run once the window is up, and the routes of
// page calls (the core's command handler first). run() then creates the window from the
// application context, serves the page into it and runs the event loop for the rest of the
// process's life.
// Thread-safety: build on the main thread; events() may be used from any thread once run.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

#include "assets/asset_table.h"
#include "facilities/app_config.h"
#include "facilities/event_listeners.h"
#include "facilities/managed_state.h"
#include "facilities/permission_set.h"
#include "runtime/call_route.h"
#include "runtime/event_sink.h"

namespace korvale::shell {

// Everything the shell needs before the first page is shown, assembled at start.
struct AppContext {
  facilities::AppConfig config;
  facilities::PermissionSet permissions;
  std::span<const assets::EmbeddedAsset> page;
  std::span<const assets::EmbeddedAsset> icons;
};

class DesktopShell;

class ShellBuilder {
 public:
  ShellBuilder();
  ~ShellBuilder();
  ShellBuilder(const ShellBuilder&) = delete;
  ShellBuilder& operator=(const ShellBuilder&) = delete;

  // Makes the facility `name` addressable by the page ("opener", "shell", …).
  ShellBuilder& facility(std::string name);

  // Holds `value` as the one shared value of type T. A second value of the same type is a
  // programming error: start-up stops at once.
  template <class T>
  ShellBuilder& manage(std::shared_ptr<T> value) {
    if (!state_.manage(std::move(value))) {
      std::fprintf(stderr, "internal fault: state of type %s is already managed\n",
                   typeid(T).name());
      std::abort();
    }
    return *this;
  }

  // The hook run once, when the window is up and the page is loading.
  ShellBuilder& setup(std::function<void()> hook);

  // Adds a route for page calls; routes are tried in the order added, before the facilities.
  ShellBuilder& route(CallRoute route);

  facilities::ManagedState& state() { return state_; }
  const std::vector<std::string>& facilities() const { return facilities_; }
  // The page's event channel: events sent before the page listens are dropped.
  EventSink& events();

  // Creates the window and runs the event loop; never returns. When the shell cannot start
  // (no display), the process stops with "running the application failed: <reason>".
  [[noreturn]] void run(AppContext context);

 private:
  class PageEvents;

  std::vector<std::string> facilities_;
  facilities::ManagedState state_;
  std::function<void()> setup_;
  std::vector<CallRoute> routes_;
  facilities::EventListeners listeners_;
  std::unique_ptr<PageEvents> events_;
  std::unique_ptr<DesktopShell> shell_;
};

}  // namespace korvale::shell
