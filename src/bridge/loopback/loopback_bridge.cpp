/*
 * Builds the bridge in the order its parts need each other: the core on the event hub, then the
 * server on core, hub and token, then the port. The desktop learns port and token last, since the
 * port is known only after the bind; a failure on the way drops the half-built bridge.
 */
#include "bridge/loopback/loopback_bridge.h"

#include <fmt/format.h>

#include "bridge/startup_trace.h"

namespace korvale::bridge {
namespace {

CommandError no_port(int preferred) {
  if (preferred == 0)
    return CommandError::message("cannot listen on 127.0.0.1");
  return CommandError::message(fmt::format("cannot listen on 127.0.0.1:{}", preferred));
}

}  // namespace

Result<std::unique_ptr<LoopbackBridge>> LoopbackBridge::start(LoopbackSettings settings,
                                                              HeadlessDesktop& desktop) {
  // Taken first, so that the variable leaves the environment even when the start fails later.
  const auto handed_over = take_handed_over_run();
  // make_unique cannot reach the private constructor.
  std::unique_ptr<LoopbackBridge> bridge(new LoopbackBridge());
  auto core = PageCore::create(std::move(settings.core), bridge->events_, desktop);
  if (!core)
    return CommandError::message("internal fault: the built-in configuration does not read");
  bridge->core_ = std::move(*core);
  startup_trace::mark("core ready");

  bridge->token_ = handed_over ? handed_over->token : random_token();
  bridge->server_ = std::make_unique<LoopbackServer>(*bridge->core_, bridge->events_,
                                                     bridge->token_, std::move(settings.ui_dir));
  if (settings.window_title)
    bridge->server_->set_document_title(bridge->core_->config().window.title);

  // A handed-over port wins over the file, which is then neither read nor written, and the file
  // wins over `settings.port`.
  std::optional<BoundPort> bound;
  if (handed_over) {
    bound = bind_preferring(*bridge->server_, handed_over->port);
  } else if (settings.kept_port_file) {
    bound = bind_kept_port(*bridge->server_, *settings.kept_port_file);
  } else {
    bound = bind_preferring(*bridge->server_, settings.port);
  }
  if (!bound)
    return no_port(handed_over ? handed_over->port : settings.port);
  bridge->bound_ = *bound;
  desktop.hand_over_on_restart(bound->port, bridge->token_);
  startup_trace::mark("listening");
  return bridge;
}

std::string LoopbackBridge::page_address() const {
  return fmt::format("http://127.0.0.1:{}/?token={}", bound_.port, token_);
}

}  // namespace korvale::bridge
