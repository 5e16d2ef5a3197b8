// korvale: the launcher's core on the command line, for the people who keep a studio's machines.
// It lists, installs, updates and removes extensions and starts hosts through the same command
// functions the page calls, so every rule is the core's own.
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/command_context.h"
#include "app/logging.h"
#include "build_config.h"
#include "cli/cli_options.h"
#include "cli/interrupt.h"
#include "cli/maker_commands.h"
#include "cli/progress_display.h"
#include "cli/session.h"
#include "cli/terminal.h"
#include "common/text.h"
#include "install/install_state.h"
#include "install/recovery.h"
#include "platform/platform.h"

namespace {

using namespace korvale;

// A bar on a terminal, lines on a file or pipe. With --json the answer owns standard output, so
// progress goes to standard error, and only as a bar.
cli::ProgressDisplay::Style progress_style(const cli::CliOptions& options, std::FILE* stream) {
  if (options.quiet)
    return cli::ProgressDisplay::Style::kNone;
  if (cli::is_terminal(stream))
    return cli::ProgressDisplay::Style::kBar;
  return options.json ? cli::ProgressDisplay::Style::kNone : cli::ProgressDisplay::Style::kLines;
}

int run(const cli::CliOptions& options) {
  // Records are for diagnosis, asked for with SPDLOG_LEVEL; standard output is the answer.
  logging::init(
      {.to_standard_error = true, .default_filter = "warn", .colour_only_on_terminal = true});
  logging::write_start_line();
  // Installs that an earlier run of any front end left unfinished are finished or rolled back
  // before anything is listed or installed.
  recover_interrupted_installs();

  cli::Interrupt interrupt;
  InstallState install_state;
  std::FILE* progress_stream = options.json ? stderr : stdout;
  cli::ProgressDisplay progress(progress_stream, progress_style(options, progress_stream));
  CommandContext context{install_state, progress, command_settings(options.catalogue_url)};
  const cli::Session session{options, context, progress, interrupt};
  return cli::run_session(session);
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = cli::parse_cli_options(platform::program_arguments(argc, argv));
  if (!options) {
    fmt::print(stderr, "korvale: {}\n{}\n", printable_text(options.error().text()),
               cli::kUsageHint);
    return cli::kExitUsage;
  }
  if (options->command == cli::CliCommand::kHelp) {
    fmt::print("{}", cli::help_text());
    return cli::kExitSuccess;
  }
  if (options->command == cli::CliCommand::kVersion) {
    fmt::print("korvale {}\n", build::version());
    return cli::kExitSuccess;
  }
  if (cli::is_maker_command(options->command))
    return cli::run_maker_command(*options);
  return run(*options);
}
