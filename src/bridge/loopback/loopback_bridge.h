// LoopbackBridge: the page's core behind the loopback transport, started in one call by every
// program that serves the page to a browser (korvale-serve, the Windows program): the core built
// from its settings, the event hub its events go to, the run's access token and the server bound
// on 127.0.0.1. A run that a restart handed over (take_handed_over_run()) keeps the port and token
// of the run before, which the browser tab holds; the desktop is told both, so that its own restart
// hands them over in turn.
// Thread-safety: stop() may be called from any thread, before run() too; the rest from the owning
// thread. The desktop must outlive the bridge; the destructor waits for running commands.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bridge/loopback/event_hub.h"
#include "bridge/loopback/headless_desktop.h"
#include "bridge/loopback/kept_port.h"
#include "bridge/loopback/loopback_server.h"
#include "bridge/page_core.h"
#include "common/result.h"

namespace korvale::bridge {

struct LoopbackSettings {
  CoreSettings core = {};
  // The port asked for (0: any free port); a busy one gives way to any free port.
  int port = 0;
  // Where the port is kept from one start to the next; when given, it names the port instead of
  // `port`, and a port that had to change is kept there.
  std::optional<std::filesystem::path> kept_port_file = std::nullopt;
  // The page's files from this folder instead of the page built into the program.
  std::optional<std::filesystem::path> ui_dir = std::nullopt;
  // Serves the page's document with the window's title, as an application window shows it.
  bool window_title = false;
};

class LoopbackBridge {
 public:
  // Builds the core and binds the server. Fails with "internal fault: the built-in configuration
  // does not read" (the compiled-in documents, an internal fault), or "cannot listen on
  // 127.0.0.1…" when no port at all can be bound.
  static Result<std::unique_ptr<LoopbackBridge>> start(LoopbackSettings settings,
                                                       HeadlessDesktop& desktop);
  LoopbackBridge(const LoopbackBridge&) = delete;
  LoopbackBridge& operator=(const LoopbackBridge&) = delete;

  // The bound port, and whether it is another than the one asked for (that was busy).
  const BoundPort& bound() const { return bound_; }
  const std::string& token() const { return token_; }
  // The page's address: "http://127.0.0.1:PORT/?token=TOKEN".
  std::string page_address() const;

  PageCore& core() { return *core_; }
  // The server, for a program that serves it on a thread of its own.
  LoopbackServer& server() { return *server_; }

  // Serves until stop(); returns at once when stop() came first.
  void run() { server_->run(); }
  // Ends run(), or the run() still to come, and the event streams.
  void stop() { server_->stop(); }

 private:
  LoopbackBridge() = default;

  // Declared first: the core's commands and the server send to it until they are gone.
  EventHub events_;
  std::unique_ptr<PageCore> core_;
  std::unique_ptr<LoopbackServer> server_;
  std::string token_;
  BoundPort bound_;
};

}  // namespace korvale::bridge
