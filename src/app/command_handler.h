// CommandHandler: receives every page call of a core command, answers the inline ones at once
// and starts each background one as a task of its own.
// Thread-safety: handle() may be called from any thread; the context must outlive the handler.
#pragma once

#include <string_view>

#include "app/command_context.h"
#include "common/json.h"
#include "runtime/responder.h"
#include "runtime/task_runner.h"

namespace korvale {

class CommandHandler {
 public:
  explicit CommandHandler(CommandContext& context) : context_(context) {}

  // Returns false, without running anything or answering, when `name` is not a command; the
  // transport then answers "Command <name> not found". Otherwise the call is answered exactly
  // once through `responder`, now (inline commands) or when its task ends.
  bool handle(std::string_view name, const Json& args, Responder& responder);

 private:
  CommandContext& context_;
  // Declared last so that its destructor waits for running tasks before anything else goes.
  TaskRunner tasks_;
};

// The text a transport answers for a name that is neither a command nor a facility operation.
std::string command_not_found_text(std::string_view name);

}  // namespace korvale
