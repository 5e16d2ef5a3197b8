// The command line of `korvale`: which command, on what, with which options.
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "hosts/host_app.h"
#include "install/folders.h"

namespace korvale::cli {

enum class CliCommand {
  kHelp,
  kVersion,
  kHosts,
  kList,
  kInstall,
  kUpdate,
  kRemove,
  kLaunch,
  // The maker's commands, which touch neither hosts nor extensions.
  kCatalogueBuild,
  kFeedCheck,
  kVerify,
};

struct CliOptions {
  CliCommand command = CliCommand::kHelp;
  // The command's arguments: bundle ids, package files or addresses (install, update, remove).
  std::vector<std::string> targets{};
  // launch: the host, by its code or its name.
  HostApp host = HostApp::kPremiere;
  std::optional<std::string> catalogue_url{};
  bool json = false;
  bool quiet = false;
  bool installed_only = false;  // list --installed
  bool all = false;             // update --all
  InstallScope scope = InstallScope::kUser;
  std::optional<std::string> sha256{};
  // catalogue build: the download address of the packages and the catalogue published before.
  std::optional<std::string> base_url{};
  std::optional<std::string> catalogue_file{};
  // feed check: the update-signing public key file.
  std::optional<std::string> pubkey_file{};
};

// Reads the arguments after the program's name. Options may stand before or after the command,
// as "--name value" or "--name=value"; "--" ends the options. A usage error is a plain message
// naming what is wrong.
Result<CliOptions> parse_cli_options(const std::vector<std::string>& args);

// The host that `text` names: its code ("afterEffects"), its name ("Adobe After Effects") or its
// name without the maker ("After Effects"), in any letter case, spaces, "-" and "_" ignored.
std::optional<HostApp> parse_host_name(std::string_view text);

// What a target of install is: a package address, a package file of this machine, or a bundle
// id to look up in the catalogue.
enum class TargetKind { kAddress, kFile, kBundleId };

// An address starts with "https://" or "http://"; a file ends in ".zxp" (any letter case) or
// holds a path separator, which no bundle id may; anything else is a bundle id.
TargetKind classify_target(std::string_view target);

// The full help text (--help).
std::string help_text();

// The help text's last paragraph: the environment the program reads and what it manages on this
// platform. One per platform, chosen by the build.
std::string_view environment_help();

// The line that follows a usage error.
inline constexpr std::string_view kUsageHint = "Try 'korvale --help' for more information.";

}  // namespace korvale::cli
