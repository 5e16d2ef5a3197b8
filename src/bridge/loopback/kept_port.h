// The bridge's port kept from one start to the next. The page's origin is the bridge's address,
// and what the page stores (its language) belongs to that origin: a program that listens on the
// same port at every start keeps it. A port that another program holds never stops a start: the
// bridge then listens on another one, which is kept from then on.
// Thread-safety: every function may be called from any thread; a file is meant for one program.
#pragma once

#include <filesystem>
#include <optional>

#include "bridge/loopback/loopback_server.h"
#include "common/result.h"

namespace korvale::bridge {

struct BoundPort {
  int port = 0;
  // True when `preferred` was busy and the bridge listens on another port.
  bool moved = false;
};

// Binds `server` to `preferred` (0: any free port); when that fails, to any free port. Nothing
// when no port at all can be bound.
std::optional<BoundPort> bind_preferring(LoopbackServer& server, int preferred);

// The port kept in `file`; 0 (any) when there is none or it does not read as a port.
int read_kept_port(const std::filesystem::path& file);

// Keeps `port` in `file` (its folder created) for the next start.
Result<void> keep_port(const std::filesystem::path& file, int port);

// Binds `server` to the port kept in `file` (or any, the first time), and keeps the port it got
// when that is another. Nothing when no port at all can be bound.
std::optional<BoundPort> bind_kept_port(LoopbackServer& server, const std::filesystem::path& file);

}  // namespace korvale::bridge
