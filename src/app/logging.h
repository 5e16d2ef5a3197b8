// The process-wide logger: one line per record on standard output (or in a log file, for a program
// that has no console) with a time stamp, the level, the target and the message; a directive
// filter ("info,target=debug") chosen at start.
// Thread-safety: init() once at start, before any other thread logs; logger() from any thread.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/spdlog.h>

namespace korvale::logging {

// The target of the program's own records.
inline constexpr std::string_view kLibraryTarget = "korvale_plugin_launcher_lib";
// The target of the core's journal: what it installed, removed, started and updated.
inline constexpr std::string_view kJournalTarget = "korvale::core";
// The filter used unless the override variable holds a valid directive list.
inline constexpr std::string_view kDefaultFilter = "info,korvale_plugin_launcher_lib=debug";
// The variable whose directives replace the default filter.
inline constexpr const char* kFilterVariable = "SPDLOG_LEVEL";

struct Filter {
  spdlog::level::level_enum default_level = spdlog::level::info;
  std::map<std::string, spdlog::level::level_enum, std::less<>> targets;

  // Parses a comma-separated directive list: a bare level word sets every target, and
  // "target=level" sets one. Returns nothing when any directive does not parse.
  static std::optional<Filter> parse(std::string_view directives);

  spdlog::level::level_enum level_for(std::string_view target) const;
};

// Where and how records are written; the defaults are the launcher's.
struct Options {
  // The command line keeps standard output for its answers, so its records go to standard error.
  bool to_standard_error = false;
  // The filter used when SPDLOG_LEVEL is unset or does not parse.
  std::string_view default_filter = kDefaultFilter;
  // Colour only when the stream is a terminal (rather than always), unless NO_COLOR forbids it.
  bool colour_only_on_terminal = false;
  // Appends the records, without colour, to this file instead (its folder is created): a program
  // without a console has no standard stream to write to. The standard stream serves when the
  // file cannot be opened.
  std::optional<std::filesystem::path> file = std::nullopt;
};

// Installs the process-wide logger: colour unless NO_COLOR is set and non-empty; the filter from
// SPDLOG_LEVEL when it parses, else the default filter. The core's warnings (common/warnings.h)
// are written from then on as WARN records of the program's own target, and its journal as INFO
// records of kJournalTarget.
void init(const Options& options = {});

// The logger of `target`, created on first use with the filter's level for that target.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

// Writes the INFO start line "Korvale Plugin Launcher v<version> starting" under the program's
// own target.
void write_start_line();

}  // namespace korvale::logging
