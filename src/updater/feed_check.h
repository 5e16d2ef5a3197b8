// Checking a release's update feed before it is published, with the code the launcher itself
// takes the feed with: a feed that any launcher would refuse never leaves the maker's machine.
// Thread-safety: pure functions over the file system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "updater/minisign.h"

namespace korvale::updater {

// One download of the feed that passed every check.
struct CheckedDownload {
  std::string target;     // "windows-x86_64", "linux-x86_64"
  std::string file_name;  // the file the address names, found beside the feed
  std::string version;
};

// Reads a public key given as its two-line key file's text, as the base64 of that text (the
// build setting's form) or as the key line alone.
Result<PublicKey> read_public_key_text(std::string_view text);

// Checks the feed `feed` for each of `targets`, with the files it names lying beside it: the
// document is a release document offering a download for the target, the address is https, the
// file verifies against its minisign signature with `key`, its trusted comment is
// release_trusted_comment() of the feed's version and the file's name, and the file is a program
// for the target (a 64-bit x86 Windows or Linux executable). Fails with the first problem found,
// naming the target.
Result<std::vector<CheckedDownload>> check_release_feed(const std::filesystem::path& feed,
                                                        const std::vector<std::string>& targets,
                                                        const PublicKey& key);

}  // namespace korvale::updater
