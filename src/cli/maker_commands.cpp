/*
 * Builds a catalogue document from a packages path, or checks a release feed against a public key,
 * and turns the outcome into an exit status. Each command function returns its whole standard
 * output as one string or an error, and run_maker_command() alone prints it, so a failed step
 * leaves standard output empty. The options a command dereferences must already be set, since
 * nothing here tests them.
 */
#include "cli/maker_commands.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "cli/session.h"
#include "common/text.h"
#include "manifest/catalogue_build.h"
#include "updater/feed_check.h"

namespace korvale::cli {
namespace {

namespace fs = std::filesystem;

// The platforms every release offers an update for.
const std::vector<std::string> kReleaseTargets = {"windows-x86_64", "linux-x86_64"};

Result<std::string> read_file(const std::string& path) {
  // Binary mode stops Windows from translating line ends, so the parsers get the bytes as stored.
  std::ifstream in(utf8_path(path), std::ios::binary);
  if (!in)
    return CommandError::message(fmt::format("{} cannot be read", path));
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Result<std::optional<Manifest>> previous_catalogue(const CliOptions& options) {
  // Naming no catalogue is a success holding an empty optional, while a named file that cannot be
  // read or parsed stops the build.
  if (!options.catalogue_file)
    return std::optional<Manifest>();
  auto text = read_file(*options.catalogue_file);
  if (!text)
    return std::move(text).error();
  auto manifest = read_manifest(*text);
  if (!manifest) {
    return CommandError::message(
        fmt::format("{}: {}", *options.catalogue_file, manifest.error().text()));
  }
  return std::optional<Manifest>(std::move(*manifest));
}

Result<std::string> catalogue_build(const CliOptions& options) {
  auto previous = previous_catalogue(options);
  if (!previous)
    return std::move(previous).error();
  auto build = build_catalogue({.packages = utf8_path(options.targets.front()),
                                .base_url = *options.base_url,
                                .previous = std::move(*previous)});
  if (!build)
    return std::move(build).error();
  // Notes go to standard error so that a redirected catalogue holds the document alone.
  for (const std::string& note : build->notes)
    fmt::print(stderr, "korvale: {}\n", printable_text(note));
  return catalogue_document(build->manifest);
}

Result<std::string> feed_check(const CliOptions& options) {
  auto key_text = read_file(*options.pubkey_file);
  if (!key_text)
    return std::move(key_text).error();
  auto key = updater::read_public_key_text(*key_text);
  if (!key)
    return CommandError::message(fmt::format("{}: {}", *options.pubkey_file, key.error().text()));
  auto checked =
      updater::check_release_feed(utf8_path(options.targets.front()), kReleaseTargets, *key);
  if (!checked)
    return std::move(checked).error();
  std::string report;
  for (const updater::CheckedDownload& download : *checked) {
    report += fmt::format("{}: {} {} verified with key {}\n", printable_text(download.target),
                          printable_text(download.file_name), printable_text(download.version),
                          updater::key_id_text(key->key_id));
  }
  return report;
}

}  // namespace

bool is_maker_command(CliCommand command) {
  // Ask this before run_maker_command(), which treats whatever is not kCatalogueBuild as a feed
  // check.
  return command == CliCommand::kCatalogueBuild || command == CliCommand::kFeedCheck;
}

int run_maker_command(const CliOptions& options) {
  const bool catalogue = options.command == CliCommand::kCatalogueBuild;
  auto output = catalogue ? catalogue_build(options) : feed_check(options);
  if (!output) {
    fmt::print(stderr, "korvale: {}: {}\n", catalogue ? "catalogue build" : "feed check",
               printable_text(output.error().text()));
    return kExitFailure;
  }
  // Passed as an argument, not as the format string, because the braces of a JSON document would
  // be read as placeholders.
  fmt::print("{}", *output);
  return kExitSuccess;
}

}  // namespace korvale::cli
