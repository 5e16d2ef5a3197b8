/*
 * Looks a call's name up in the command table, then either answers on the calling thread or starts
 * a task that answers when the command function returns.
 */
#include "app/command_handler.h"

#include <memory>

#include <fmt/format.h>

#include "app/command_table.h"

namespace korvale {

bool CommandHandler::handle(std::string_view name, const Json& args, Responder& responder) {
  const CommandEntry* entry = find_command(name);
  if (entry == nullptr)
    return false;
  if (entry->mode == CommandMode::kInline) {
    responder.respond(entry->run(args, context_));
    return true;
  }
  // std::function needs a copyable callable, so the one-shot responder travels behind a pointer.
  auto pending = std::make_shared<Responder>(std::move(responder));
  // The lambda copies `args`, since the caller's object may be gone when the task runs.
  tasks_.spawn([this, run = entry->run, args, pending] { pending->respond(run(args, context_)); });
  return true;
}

std::string command_not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

}  // namespace korvale
