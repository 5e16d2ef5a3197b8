/*
 * Puts a release feed and the files lying beside it through the checks an update must pass.
 * check_release_feed reads the document once and hands it to check_download for each target, which
 * parses the release, finds the file, verifies its signature and confirms the program kind. The
 * first failure ends the run, so a returned list covers every requested target in the order given.
 */
#include "updater/feed_check.h"

#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "common/text.h"

#include "updater/program_kind.h"
#include "updater/release.h"

namespace korvale::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kElfMachineX8664 = 62;     // EM_X86_64
constexpr std::uint16_t kPeMachineAmd64 = 0x8664;  // IMAGE_FILE_MACHINE_AMD64

// An unlisted target gives an error, while a file of the wrong kind gives a Result holding false,
// so the caller must test both.
Result<bool> is_program_for(const fs::path& file, std::string_view target) {
  if (target == "linux-x86_64")
    return is_elf_executable(file, kElfMachineX8664);
  if (target == "windows-x86_64")
    return is_pe_executable(file, {kPeMachineAmd64});
  return CommandError::message(fmt::format("{}: not a target this release knows", target));
}

Result<std::string> read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return CommandError::message(fmt::format("{} cannot be read", path_text(file)));
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Result<CheckedDownload> check_download(const fs::path& feed, std::string_view document,
                                       const std::string& target, const PublicKey& key) {
  auto release = parse_release(document, target);
  if (!release)
    return std::move(release).error();
  auto fail = [&](std::string_view why) {
    return CommandError::message(fmt::format("{}: {}", target, why));
  };
  if (!is_https_url(release->url))
    return fail(
        fmt::format("the address {} is not https, which the launcher refuses", release->url));
  const std::string file_name = download_file_name(release->url);
  const fs::path file = feed.parent_path() / utf8_path(file_name);
  // The error_code overload returns false instead of throwing when the file's status cannot be
  // read.
  std::error_code error;
  if (file_name.empty() || !fs::is_regular_file(file, error))
    return fail(fmt::format("{} is not beside the feed", file_name));
  auto signature = parse_signature(release->signature);
  if (!signature)
    return fail(signature.error().text());
  if (auto verified = verify_file(file, *signature, key); !verified)
    return fail(fmt::format("{}: {}", file_name, verified.error().text()));
  // A valid signature alone would also pass for an older release or a renamed file. The comment
  // ties the file to this version and name, and it is compared only now because verify_file has
  // just proved that it was signed.
  const std::string expected = release_trusted_comment(release->version_text, file_name);
  if (signature->trusted_comment != expected) {
    return fail(fmt::format("{}: the trusted comment is \"{}\", not \"{}\"", file_name,
                            signature->trusted_comment, expected));
  }
  auto program = is_program_for(file, target);
  if (!program)
    return fail(program.error().text());
  if (!*program)
    return fail(fmt::format("{} is not a program for {}", file_name, target));
  return CheckedDownload{target, file_name, release->version_text};
}

}  // namespace

Result<PublicKey> read_public_key_text(std::string_view text) {
  constexpr std::string_view kComment = "untrusted comment:";
  if (!text.starts_with(kComment))
    return parse_public_key(text);
  // Whatever follows the comment line goes on as it is; parse_public_key trims it, so a final
  // newline does no harm.
  const size_t line_end = text.find('\n');
  if (line_end == std::string_view::npos)
    return parse_public_key("");
  return parse_public_key(text.substr(line_end + 1));
}

Result<std::vector<CheckedDownload>> check_release_feed(const fs::path& feed,
                                                        const std::vector<std::string>& targets,
                                                        const PublicKey& key) {
  auto document = read_text(feed);
  if (!document)
    return std::move(document).error();
  // With no targets this stays empty, and the document is read but never parsed.
  std::vector<CheckedDownload> checked;
  for (const std::string& target : targets) {
    auto download = check_download(feed, *document, target, key);
    if (!download)
      return std::move(download).error();
    checked.push_back(std::move(*download));
  }
  return checked;
}

}  // namespace korvale::updater
