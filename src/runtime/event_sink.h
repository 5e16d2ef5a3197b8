// EventSink: how the core sends named events (such as "plugin:install-progress") to every
// listener of the page. A failure to deliver is the sink's own business and never reaches the
// sender.
// Thread-safety: emit() may be called from any thread.
#pragma once

#include <string_view>

#include "common/json.h"

namespace korvale {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const Json& payload) = 0;
};

}  // namespace korvale
