// The commands a maker runs to publish a release: the catalogue built from the packages, and the
// update feed checked as the launcher takes it. They touch neither hosts nor extensions.
// Thread-safety: run on the main thread.
#pragma once

#include "cli/cli_options.h"

namespace korvale::cli {

// True iff `command` is one of the maker's commands.
bool is_maker_command(CliCommand command);

// Runs a maker's command and answers the exit status: 0 when it succeeded, 1 when not (the
// problem on standard error).
int run_maker_command(const CliOptions& options);

}  // namespace korvale::cli
