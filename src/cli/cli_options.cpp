/*
 * Turns the argument list into CliOptions, or into an error that says what is wrong with it.
 * parse_cli_options() drives the steps in a fixed order: read_arguments() splits options from
 * positional arguments, help and version requests return early, a two-word command is joined, the
 * command is looked up, and then the options and targets are checked against it. Parsed carries
 * the state between these steps, and the later ones rely on what the earlier ones stored there.
 * The host-name and target-kind rules and the help text stand beside this path.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

namespace korvale::cli {
namespace {

struct CommandName {
  std::string_view name;
  CliCommand command;
};

// Read in both directions: parse_cli_options() finds the command for a word, command_name() the
// word for a command. Two-word commands are stored with one space, the form
// join_two_word_command() builds. kVersion has no entry because it is reached through an option
// alone.
constexpr std::array<CommandName, 10> kCommands = {{
    {"hosts", CliCommand::kHosts},
    {"list", CliCommand::kList},
    {"install", CliCommand::kInstall},
    {"update", CliCommand::kUpdate},
    {"remove", CliCommand::kRemove},
    {"launch", CliCommand::kLaunch},
    {"verify", CliCommand::kVerify},
    {"help", CliCommand::kHelp},
    {"catalogue build", CliCommand::kCatalogueBuild},
    {"feed check", CliCommand::kFeedCheck},
}};

// The commands of two words: "catalogue" is always followed by "build", "feed" by "check".
constexpr std::array<std::string_view, 2> kTwoWordCommands = {"catalogue", "feed"};

std::string_view command_name(CliCommand command) {
  for (const CommandName& entry : kCommands) {
    if (entry.command == command)
      return entry.name;
  }
  return "korvale";
}

// What the loop over the arguments collects before the command's own checks.
struct Parsed {
  CliOptions options;
  std::optional<std::string> command;
  bool help = false;
  bool version = false;
  std::vector<std::string_view> used;  // the command-specific options given, for their checks
  // Kept as text here; parse_cli_options() checks and converts it once it knows that the command
  // accepts --scope, so a misplaced option is reported ahead of a bad value.
  std::optional<std::string> scope;
};

bool is_hex_digest(std::string_view text) {
  // The length is tested first, then the characters; both letter cases pass. The lambda takes
  // unsigned char because std::isxdigit is undefined for negative values other than EOF.
  return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                          [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// Applies one option; `value` is its value when it takes one.
Result<void> apply_option(std::string_view name, const std::string* value, Parsed& parsed) {
  // `value` is non-null for the names takes_value() accepts, because read_arguments() finds a
  // value for them or fails, so those branches dereference it directly. An option given twice
  // keeps the last value.
  CliOptions& options = parsed.options;
  if (name == "--catalogue-url") {
    options.catalogue_url = *value;
  } else if (name == "--scope") {
    parsed.scope = *value;
  } else if (name == "--sha256") {
    if (!is_hex_digest(*value))
      return CommandError::message("--sha256 takes 64 hexadecimal digits");
    options.sha256 = *value;
  } else if (name == "--base-url") {
    options.base_url = *value;
  } else if (name == "--catalogue") {
    options.catalogue_file = *value;
  } else if (name == "--pubkey") {
    options.pubkey_file = *value;
  } else if (name == "--json") {
    options.json = true;
  } else if (name == "--quiet" || name == "-q") {
    options.quiet = true;
  } else if (name == "--installed") {
    options.installed_only = true;
  } else if (name == "--all") {
    options.all = true;
  } else if (name == "--help" || name == "-h") {
    parsed.help = true;
  } else if (name == "--version" || name == "-V") {
    parsed.version = true;
  } else {
    return CommandError::message(fmt::format("unknown option {}", name));
  }
  // Options outside this list, such as --json and --catalogue-url, are not tied to a command and
  // need no later check.
  for (std::string_view specific :
       {"--scope", "--sha256", "--installed", "--all", "--base-url", "--catalogue", "--pubkey"}) {
    if (name == specific)
      parsed.used.push_back(specific);  // the literal, which outlives the argument
  }
  return {};
}

// Has to agree with apply_option(): a name listed here arrives there with a value, any other with
// a null pointer.
bool takes_value(std::string_view name) {
  return name == "--catalogue-url" || name == "--scope" || name == "--sha256" ||
         name == "--base-url" || name == "--catalogue" || name == "--pubkey";
}

Result<Parsed> read_arguments(const std::vector<std::string>& args) {
  Parsed parsed;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is too short to be an option and counts as a positional argument, as does
    // everything after "--".
    const bool is_option = !options_ended && arg.size() > 1 && arg[0] == '-';
    if (!is_option) {
      // The first positional argument is the command wherever it stands, so options may come
      // before or after it: "--json list" and "list --json" read the same.
      if (!parsed.command)
        parsed.command = arg;
      else
        parsed.options.targets.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    // Split at the first '=', so the value may contain more of them: "--base-url=a=b" gives the
    // name --base-url and the value "a=b". Without an '=' the name is the whole argument.
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    std::optional<std::string> value;
    if (equals != std::string::npos) {
      if (!takes_value(name))
        return CommandError::message(fmt::format("{} takes no value", name));
      value = arg.substr(equals + 1);
    } else if (takes_value(name)) {
      if (i + 1 >= args.size())
        return CommandError::message(fmt::format("{} needs a value", name));
      // The next argument is taken as it stands, even if it begins with '-', and the increment
      // keeps the loop from reading it again.
      value = args[++i];
    }
    if (auto applied = apply_option(name, value ? &*value : nullptr, parsed); !applied)
      return std::move(applied).error();
  }
  return parsed;
}

// The command-specific options that `command` accepts.
bool accepts(CliCommand command, std::string_view option) {
  if (option == "--installed")
    return command == CliCommand::kList;
  if (option == "--all")
    return command == CliCommand::kUpdate;
  if (option == "--base-url" || option == "--catalogue")
    return command == CliCommand::kCatalogueBuild;
  if (option == "--pubkey")
    return command == CliCommand::kFeedCheck;
  // The fallback covers the two options named here; a new command-specific option needs its own
  // test above, or it would count as one of install's.
  return command == CliCommand::kInstall;  // --scope, --sha256
}

// Needs options.command set and a two-word command already joined: for "catalogue build out" the
// count is then 1, the folder alone, where before the join it would be 2.
Result<void> check_targets(const Parsed& parsed) {
  const CliOptions& options = parsed.options;
  const std::string_view name = command_name(options.command);
  const size_t count = options.targets.size();
  switch (options.command) {
    case CliCommand::kHosts:
    case CliCommand::kList:
      if (count != 0)
        return CommandError::message(fmt::format("{} takes no arguments", name));
      return {};
    case CliCommand::kInstall:
      if (count == 0)
        return CommandError::message("install needs a bundle id, a .zxp file or an address");
      if (options.sha256 && count != 1)
        return CommandError::message("--sha256 goes with a single package");
      return {};
    case CliCommand::kUpdate:
      if (count == 0 && !options.all)
        return CommandError::message("update needs bundle ids, or --all for every extension");
      if (count != 0 && options.all)
        return CommandError::message("update takes bundle ids or --all, not both");
      return {};
    case CliCommand::kRemove:
      if (count == 0)
        return CommandError::message("remove needs at least one bundle id");
      return {};
    case CliCommand::kLaunch:
      if (count != 1)
        return CommandError::message("launch needs one host, such as premiere");
      return {};
    case CliCommand::kCatalogueBuild:
      if (count != 1)
        return CommandError::message("catalogue build needs the folder of the packages");
      if (!options.base_url)
        return CommandError::message("catalogue build needs --base-url");
      return {};
    case CliCommand::kFeedCheck:
      if (count != 1)
        return CommandError::message("feed check needs the feed file");
      if (!options.pubkey_file)
        return CommandError::message("feed check needs --pubkey");
      return {};
    case CliCommand::kVerify:
      if (count != 1)
        return CommandError::message(
            "verify needs one package: a .zxp file, a bundle id or an address");
      return {};
    case CliCommand::kHelp:
    case CliCommand::kVersion:
      return {};
  }
  // Without a default label, compilers that check enum switches can point out a command not
  // handled above; one that slips through passes with its targets unchecked.
  return {};
}

// Joins a command of two words ("catalogue build") from the command and the first argument.
void join_two_word_command(Parsed& parsed) {
  auto& targets = parsed.options.targets;
  if (std::find(kTwoWordCommands.begin(), kTwoWordCommands.end(), *parsed.command) ==
      kTwoWordCommands.end()) {
    return;
  }
  // A first word on its own stays as it is, matches no table entry and ends as an unknown command.
  if (!targets.empty()) {
    *parsed.command += " " + targets.front();
    targets.erase(targets.begin());
  }
}

// Drops spaces, tabs, hyphens and underscores and lowers the letters, so "After Effects",
// "after-effects" and "afterEffects" all become "aftereffects".
std::string normalised_host_name(std::string_view text) {
  std::string result;
  for (unsigned char c : text) {
    if (c != ' ' && c != '-' && c != '_' && c != '\t')
      result += static_cast<char>(std::tolower(c));
  }
  return result;
}

bool ends_with_zxp(std::string_view text) {
  if (text.size() < 4)
    return false;
  std::string ending(text.substr(text.size() - 4));
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ending == ".zxp";
}

}  // namespace

std::optional<HostApp> parse_host_name(std::string_view text) {
  const std::string wanted = normalised_host_name(text);
  for (const HostApp host : kHostApps) {
    // Both sides are normalised, so the spelling used by the host names does not matter; the first
    // host with a matching name wins.
    if (wanted == normalised_host_name(host_wire_name(host)) ||
        wanted == normalised_host_name(host_display_name(host)) ||
        wanted == normalised_host_name(host_registry_product_key(host))) {
      return host;
    }
  }
  return std::nullopt;
}

TargetKind classify_target(std::string_view target) {
  if (target.starts_with("https://") || target.starts_with("http://"))
    return TargetKind::kAddress;
  // Addresses must be ruled out first, since they hold slashes too and may end in .zxp. What has
  // neither a .zxp ending nor a slash or backslash is taken as a bundle id, without looking at the
  // disk.
  if (ends_with_zxp(target) || target.find_first_of("/\\") != std::string_view::npos)
    return TargetKind::kFile;
  return TargetKind::kBundleId;
}

Result<CliOptions> parse_cli_options(const std::vector<std::string>& args) {
  auto read = read_arguments(args);
  if (!read)
    return std::move(read).error();
  Parsed& parsed = *read;
  CliOptions& options = parsed.options;
  // Help comes before version, and both before the command checks, so "--help" works without a
  // command or beside an unknown one. Errors found while reading the arguments, such as an unknown
  // option, still come first.
  if (parsed.help || (parsed.command && *parsed.command == "help")) {
    options.command = CliCommand::kHelp;
    return options;
  }
  if (parsed.version) {
    options.command = CliCommand::kVersion;
    return options;
  }
  if (!parsed.command)
    return CommandError::message("no command given");
  // Must precede the lookup, whose table holds the joined names, and check_targets(), which counts
  // the remaining targets.
  join_two_word_command(parsed);
  const auto known =
      std::find_if(kCommands.begin(), kCommands.end(),
                   [&](const CommandName& entry) { return entry.name == *parsed.command; });
  if (known == kCommands.end())
    return CommandError::message(fmt::format("unknown command {}", *parsed.command));
  options.command = known->command;

  for (std::string_view option : parsed.used) {
    if (!accepts(options.command, option))
      return CommandError::message(fmt::format("{} does not take {}", known->name, option));
  }
  if (parsed.scope) {
    if (*parsed.scope != "user" && *parsed.scope != "system")
      return CommandError::message("--scope is user or system");
    options.scope = *parsed.scope == "user" ? InstallScope::kUser : InstallScope::kSystem;
  }
  if (auto checked = check_targets(parsed); !checked)
    return std::move(checked).error();
  if (options.command == CliCommand::kLaunch) {
    // check_targets() has let launch through with exactly one target, so front() has an element.
    auto host = parse_host_name(options.targets.front());
    if (!host) {
      return CommandError::message(fmt::format(
          "unknown host {}: premiere, afterEffects or photoshop", options.targets.front()));
    }
    options.host = *host;
  }
  return options;
}

std::string help_text() {
  // A raw string: its line breaks and spaces are kept as they stand, and a closing parenthesis
  // followed by a double quote would end it early. The text from environment_help() is appended at
  // the end.
  return R"(usage: korvale [options] <command> [arguments]

Lists, installs, updates and removes the extensions of the catalogue, for scripts and remote
shells as for people.

commands:
  hosts                     the Adobe hosts of this machine, with their versions
  list [--installed]        every catalogue entry and every installed extension, with the
                            installed and latest versions, the status and whether its host is
                            present; --installed: the installed ones only
  install <target>...       installs each target, one after the other:
                              a bundle id    the catalogue's package for it
                              FILE.zxp       a package file of this machine (no download)
                              https://…      the package at that address
            [--scope user|system]   per user (the default) or for every user
            [--sha256 HEX]          the digest the one package must have
  update <bundle-id>...     installs the catalogue's version of each named extension that has
  update --all              an update (--all: of every installed one)
  remove <bundle-id>...     removes each extension
  verify <target>           checks one package (a bundle id, FILE.zxp or https://…) without
                            installing it: its signature (signer, trust, validity, time stamp),
                            its file count and whether a host of this machine fits it
  launch <host>             starts a host: premiere, afterEffects, photoshop (or its name,
                            such as "After Effects")

commands for the maker of a release:
  catalogue build <dir> --base-url URL [--catalogue FILE]
                            writes the catalogue of the .zxp packages in <dir> on standard
                            output: id, version, name and host from each package's
                            CSXS/manifest.xml, its SHA-256 and the address URL/<file name>;
                            descriptions, icons and change logs kept from FILE
  feed check <latest.json> --pubkey FILE
                            checks an update feed as the launcher takes it: each platform's
                            file, found beside the feed, verifies with the minisign key FILE
                            and its trusted comment names the release's version and file

options:
  --catalogue-url URL       reads the catalogue from URL instead of the built-in address
  --json                    writes one JSON document on standard output instead of text
  -q, --quiet               no progress and no lines for what went well; errors still show
  -h, --help                this text
  -V, --version             the version

exit status: 0 when every action succeeded, 1 when any failed (the others still ran), 2 for a
usage error, 130 when interrupted (Ctrl-C cancels a running install; the previous version stays).
verify: 0 signed, 1 broken (or unreadable), 3 unsigned.

)" + std::string(environment_help());
}

}  // namespace korvale::cli
