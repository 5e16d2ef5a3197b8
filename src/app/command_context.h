// What every command may use besides its arguments: the shared install registry, the event
// channel to the page and the build's settings. Owned by the program's entry point; outlives
// every command task.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "install/install_state.h"
#include "runtime/event_sink.h"

namespace korvale {

struct CommandSettings {
  // The catalogue address used when fetch_manifest is called without "url".
  std::string catalogue_url;
};

struct CommandContext {
  InstallState& install_state;
  EventSink& events;
  CommandSettings settings;
};

// The settings every front end's commands run with: the catalogue at `catalogue_url` when the
// front end's options name one, else the one on the build's download server.
CommandSettings command_settings(std::optional<std::string_view> catalogue_url = std::nullopt);

}  // namespace korvale
