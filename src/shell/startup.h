// The GTK window's start-up sequence: the logger, the page's event channel and desktop, the core
// (assembled on a thread of its own with an 8 MiB stack), GTK, the window, the start line and the
// event loop, which never returns.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "assets/asset_table.h"
#include "runtime/call_route.h"
#include "runtime/event_sink.h"

namespace korvale::shell {

struct LaunchSettings {
  // The page to serve into the window.
  std::span<const assets::EmbeddedAsset> page = assets::page_assets();
  // Further routes of page calls, after the core's commands, made with the core's channel of
  // events to the page. The program itself adds none.
  std::function<std::vector<CallRoute>(EventSink&)> extra_routes;
};

// Runs the program; returns only by ending the process.
[[noreturn]] void run_launcher(const LaunchSettings& settings);

}  // namespace korvale::shell
