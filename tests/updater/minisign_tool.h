// MinisignKeys: a throw-away key pair made by the real `minisign` program, and signatures made
// with it, for tests of the update's signature check.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace korvale::test {

class MinisignKeys {
 public:
  // Generates a fresh key pair without a password. Throws when minisign fails.
  MinisignKeys();

  // The public key as the build setting holds it: base64 of the two-line key file.
  std::string public_key_setting() const;
  // The text of the public key file.
  std::string public_key_file() const;

  // Signs `file` and returns the text of the signature file. `legacy` makes the older "Ed"
  // signature of the raw file instead of the default "ED" one of its BLAKE2b-512 digest.
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   const std::string& trusted_comment = "") const;

  // Signs `file` as the release tooling does: as the download of release `version`, with the
  // trusted comment that names the version and the file's name.
  std::string sign_release(const std::filesystem::path& file, const std::string& version,
                           bool legacy = false) const;

 private:
  TempDir dir_;
};

// Base64 of `bytes`, as the update feed carries signatures.
std::string base64(const std::string& bytes);

}  // namespace korvale::test
