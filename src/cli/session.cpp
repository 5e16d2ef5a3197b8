/*
 * Carries one command from the parsed options to its exit status. run_session() picks the
 * command's function, which reaches the core through Session::call() and reports through the
 * writing methods. Those that write text for people first take the progress bar off the screen,
 * since their text would otherwise continue on the bar's row, and escape what they print. Each
 * writer flushes at once, so output and progress appear in the order they were made.
 */
#include "cli/session.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "app/command_handler.h"
#include "app/command_table.h"
#include "common/text.h"

namespace korvale::cli {
namespace {

// `text` with each line as printable_text() shows it, the line breaks kept.
std::string printable_lines(std::string_view text) {
  std::string shown;
  for (size_t start = 0; start < text.size();) {
    // The last line may lack a line break; find() then gives npos, which min() turns into the end
    // of the text. "a\nb" yields "a", a break, then "b", and start becomes 4, past the size of 3,
    // which ends the loop.
    const size_t end = std::min(text.find('\n', start), text.size());
    shown += printable_text(text.substr(start, end - start));
    if (end < text.size())
      shown += '\n';
    start = end + 1;
  }
  return shown;
}

}  // namespace

Result<Json> Session::call(std::string_view name, const Json& args) const {
  // An unknown name comes back as an ordinary error, so callers handle it like a failed command.
  const CommandEntry* entry = find_command(name);
  if (entry == nullptr)
    return CommandError::message(command_not_found_text(name));
  return entry->run(args, context);
}

void Session::say(std::string_view line) const {
  if (options.json || options.quiet)
    return;
  progress.clear();
  fmt::print("{}\n", printable_text(line));
  std::fflush(stdout);
}

void Session::print(std::string_view text) const {
  if (options.json)
    return;
  progress.clear();
  fmt::print("{}", printable_lines(text));
  std::fflush(stdout);
}

void Session::print_json(const Json& document) const {
  fmt::print("{}\n", json_text(document, 2));
  std::fflush(stdout);
}

void Session::fail(std::string_view subject, std::string_view text) const {
  progress.clear();
  // Standard output is flushed first so that, when both streams reach the same terminal, the error
  // follows the text written before it.
  std::fflush(stdout);
  fmt::print(stderr, "korvale: {}: {}\n", printable_text(subject), printable_text(text));
  std::fflush(stderr);
}

void Session::warn(std::string_view subject, std::string_view text) const {
  if (options.json)
    return;
  progress.clear();
  std::fflush(stdout);
  fmt::print(stderr, "korvale: {}: warning: {}\n", printable_text(subject), printable_text(text));
  std::fflush(stderr);
}

int Session::exit_status(bool any_failed) const {
  if (interrupt.requested())
    return interrupt.exit_status();
  return any_failed ? kExitFailure : kExitSuccess;
}

Json outcome_json(std::string_view argument, const Result<Json>& answer) {
  Json outcome = Json::object();
  outcome["argument"] = argument;
  outcome["ok"] = answer.ok();
  if (answer.ok())
    outcome["value"] = *answer;
  else
    outcome["error"] = answer.error().text();
  return outcome;
}

int run_session(const Session& session) {
  switch (session.options.command) {
    case CliCommand::kHosts:
      return run_hosts(session);
    case CliCommand::kList:
      return run_list(session);
    case CliCommand::kLaunch:
      return run_launch(session);
    case CliCommand::kRemove:
      return run_remove(session);
    case CliCommand::kInstall:
      return run_install(session);
    case CliCommand::kUpdate:
      return run_update(session);
    case CliCommand::kVerify:
      return run_verify(session);
    // Named one by one instead of under a default, so a compiler that checks enum switches can
    // point out a command added later.
    case CliCommand::kHelp:
    case CliCommand::kVersion:
    case CliCommand::kCatalogueBuild:
    case CliCommand::kFeedCheck:
      break;
  }
  return kExitUsage;
}

}  // namespace korvale::cli
