// Session: one run of the command line: its options, the core it drives and where it writes.
// Every core operation goes through call(), which runs the same command function a page call of
// that name reaches, with the same JSON arguments and answer.
// Thread-safety: used by the main thread; call() may also be used from the interrupt's thread.
#pragma once

#include <string>
#include <string_view>

#include "app/command_context.h"
#include "cli/cli_options.h"
#include "cli/interrupt.h"
#include "cli/progress_display.h"
#include "common/json.h"
#include "common/result.h"

namespace korvale::cli {

// Exit statuses besides an interrupt's.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// verify: the package carries no signature.
inline constexpr int kExitUnsigned = 3;

struct Session {
  const CliOptions& options;
  CommandContext& context;
  ProgressDisplay& progress;
  Interrupt& interrupt;

  // Runs the core's command `name` with `args`.
  Result<Json> call(std::string_view name, const Json& args) const;

  // What is written for people (say(), print(), fail()) holds no control character or
  // bidirectional override: each is written as its "\uXXXX" escape (printable_text()), so a
  // catalogue's texts cannot act on the terminal. The JSON document escapes them itself.

  // Writes a line of the text answer on standard output (nothing with --json or --quiet).
  void say(std::string_view line) const;
  // Writes text line by line on standard output (nothing with --json).
  void print(std::string_view text) const;
  // Writes the JSON document on standard output.
  void print_json(const Json& document) const;
  // Writes "korvale: <subject>: <error text>" on standard error.
  void fail(std::string_view subject, std::string_view text) const;
  // "korvale: SUBJECT: warning: TEXT" on standard error, shown with --quiet too (not with --json,
  // whose document holds the warnings).
  void warn(std::string_view subject, std::string_view text) const;

  // The exit status after the command ran: an interrupt's, else 1 when anything failed, else 0.
  int exit_status(bool any_failed) const;
};

// {"argument", "ok": true, "value"} or {"argument", "ok": false, "error"}: what one target of a
// command came to, shaped as the loopback bridge answers a page call.
Json outcome_json(std::string_view argument, const Result<Json>& answer);

// Runs the command the options name and answers the exit status.
int run_session(const Session& session);

// The commands, one function each.
int run_hosts(const Session& session);
int run_list(const Session& session);
int run_launch(const Session& session);
int run_remove(const Session& session);
int run_install(const Session& session);
int run_update(const Session& session);
int run_verify(const Session& session);

}  // namespace korvale::cli
