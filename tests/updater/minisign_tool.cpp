/*
 * Runs the minisign program to make key pairs and signatures for the update tests. Each object
 * keeps its key files in its own temporary folder, and each signature is written there under a new
 * name and read back as text. A failing run throws, so a test does not go on with a missing key or
 * signature.
 */
#include "updater/minisign_tool.h"

#include <openssl/evp.h>

#include <atomic>
#include <stdexcept>

#include "updater/release.h"

namespace korvale::test {

std::string base64(const std::string& bytes) {
  // Every 3 bytes, or part of 3, become 4 characters, and EVP_EncodeBlock adds a closing NUL. For
  // 4 bytes that is 4 * 2 + 1 = 9.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  // The returned length leaves out the NUL, so this cuts it off: 9 becomes 8.
  text.resize(static_cast<size_t>(length));
  return text;
}

MinisignKeys::MinisignKeys() {
  // -W makes the secret key without a password, so neither this run nor a later signing stops to
  // ask for one.
  if (run_program({"minisign", "-G", "-W", "-p", (dir_ / "key.pub").string(), "-s",
                   (dir_ / "key.sec").string()}) != 0) {
    throw std::runtime_error("minisign -G failed");
  }
}

std::string MinisignKeys::public_key_file() const {
  return read_file(dir_ / "key.pub");
}

std::string MinisignKeys::public_key_setting() const {
  return base64(public_key_file());
}

std::string MinisignKeys::sign(const std::filesystem::path& file, bool legacy,
                               const std::string& trusted_comment) const {
  // Shared by all key pairs and atomic, so no two calls get the same signature file name.
  static std::atomic<int> counter{0};
  const auto signature = dir_ / ("sig-" + std::to_string(counter++) + ".minisig");
  std::vector<std::string> arguments{"minisign", "-S",          "-s", (dir_ / "key.sec").string(),
                                     "-m",       file.string(), "-x", signature.string()};
  if (legacy)
    arguments.push_back("-l");
  // Without -t minisign writes a default comment of its own.
  if (!trusted_comment.empty()) {
    arguments.push_back("-t");
    arguments.push_back(trusted_comment);
  }
  if (run_program(arguments) != 0)
    throw std::runtime_error("minisign -S failed");
  return read_file(signature);
}

}  // namespace korvale::test

namespace korvale::test {

std::string MinisignKeys::sign_release(const std::filesystem::path& file,
                                       const std::string& version, bool legacy) const {
  return sign(file, legacy,
              updater::release_trusted_comment(version, file.filename().generic_string()));
}

}  // namespace korvale::test
