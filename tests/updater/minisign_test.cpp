/*
 * Checks the signature code against keys and signatures made by the real minisign program. The
 * fixture writes two files and makes one key pair; its helper parses the key and signature texts
 * and then verifies a file, the path an update takes. The tests cover both signature algorithms
 * and alter one link at a time: the file, the signer, the key id or the trusted comment. The
 * parser tests at the end feed in malformed text and need no key pair.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "updater/minisign_tool.h"
#include "updater_config.h"

namespace korvale::updater {
namespace {

using test::MinisignKeys;

class Minisign : public ::testing::Test {
 protected:
  Minisign() {
    // 200017 bytes in all, so a test can change a byte far from both ends.
    test::write_file(artifact_, "the new launcher\n" + std::string(200000, 'x'));
    test::write_file(other_, "another file\n");
  }

  // Takes the signature as minisign writes it and encodes it as the feed does before parsing. A
  // key or signature that does not parse fails the test and returns an error.
  Result<void> verify(const std::string& signature_text, const MinisignKeys& keys,
                      const std::filesystem::path& file) {
    const auto key = parse_public_key(keys.public_key_setting());
    EXPECT_TRUE(key) << key.error().text();
    const auto signature = parse_signature(test::base64(signature_text));
    EXPECT_TRUE(signature) << signature.error().text();
    // ASSERT macros cannot be used in a function that returns a value, so the EXPECTs above record
    // the failure and this return keeps an empty result from being dereferenced.
    if (!key || !signature)
      return CommandError::message("unparsable");
    return verify_file(file, *signature, *key);
  }

  test::TempDir dir_;
  // Built from dir_, so it must stay declared after it; both are ready before the constructor's
  // body writes the files.
  const std::filesystem::path artifact_ = dir_ / "korvale-launcher";
  const std::filesystem::path other_ = dir_ / "other";
  MinisignKeys keys_;
};

TEST_F(Minisign, BothSignatureAlgorithmsVerify) {
  for (const bool legacy : {false, true}) {
    const std::string text = keys_.sign(artifact_, legacy, "timestamp:1 file:korvale-launcher");
    const auto signature = parse_signature(test::base64(text));
    ASSERT_TRUE(signature) << signature.error().text();
    // The parser tells the two apart by the letters at the start of the signature: "Ed" covers the
    // file itself, "ED" its digest.
    EXPECT_EQ(signature->algorithm,
              legacy ? SignatureAlgorithm::kPlain : SignatureAlgorithm::kPrehashed);
    EXPECT_EQ(signature->trusted_comment, "timestamp:1 file:korvale-launcher");
    const auto verified = verify(text, keys_, artifact_);
    EXPECT_TRUE(verified) << (legacy ? "Ed: " : "ED: ") << verified.error().text();
    // The signature file's own text is accepted as well as its base64.
    EXPECT_TRUE(parse_signature(text));
  }
}

// Runs each refusal for both algorithms, since they feed different bytes to the signature check.
TEST_F(Minisign, RefusesTamperedFilesForeignKeysAndOtherFilesSignatures) {
  const MinisignKeys stranger;
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "Ed" : "ED");
    const std::string good = keys_.sign(artifact_, legacy);

    test::TempDir copy_dir;
    auto tampered = copy_dir / "tampered";
    std::string bytes = test::read_file(artifact_);
    // Byte 100000 is one of the x's; flipping its lowest bit makes it a y and leaves the length
    // alone.
    bytes[100000] ^= 0x01;
    test::write_file(tampered, bytes);
    EXPECT_EQ(verify(good, keys_, tampered).error().text(),
              "signature verification failed: the file does not match its signature");

    // The signature is genuine and from the right key, but made for the other file.
    EXPECT_EQ(verify(keys_.sign(other_, legacy), keys_, artifact_).error().text(),
              "signature verification failed: the file does not match its signature");

    const auto foreign = verify(stranger.sign(artifact_, legacy), keys_, artifact_);
    // The message goes on with a key id that differs on every run, so its beginning is compared.
    ASSERT_FALSE(foreign);
    EXPECT_TRUE(foreign.error().text().starts_with(
        "signature verification failed: the file was signed with another key (key id "))
        << foreign.error().text();
  }
}

// The key id is just a label that anyone can copy. This shows that a matching id leads on to the
// real check and does not replace it.
TEST_F(Minisign, RefusesAForeignSignatureThatClaimsOurKeyId) {
  auto key = parse_public_key(keys_.public_key_setting());
  auto signature = parse_signature(MinisignKeys().sign(artifact_));
  ASSERT_TRUE(key && signature);
  // Without this line the ids would differ, and the refusal would come from the id comparison
  // before the signature itself was tested.
  signature->key_id = key->key_id;
  EXPECT_EQ(verify_file(artifact_, *signature, *key).error().text(),
            "signature verification failed: the file does not match its signature");
}

TEST_F(Minisign, RefusesAChangedTrustedComment) {
  std::string text = keys_.sign(artifact_, false, "file:korvale-launcher version:1.0.0");
  // Both texts are 13 characters long, so the edit changes the version and nothing else. The
  // file's own signature still holds; the second signature, which covers the trusted comment, does
  // not.
  text.replace(text.find("version:1.0.0"), 13, "version:9.9.9");
  EXPECT_EQ(verify(text, keys_, artifact_).error().text(),
            "signature verification failed: the trusted comment does not match its signature");
}

TEST_F(Minisign, ReadsKeysInEveryAcceptedFormAndNamesTheKeyId) {
  const std::string file = keys_.public_key_file();
  // The second line of the key file: 2 bytes of algorithm, 8 of key id and 32 of key make 42
  // bytes, which is 56 characters of base64.
  const std::string key_line = file.substr(file.find('\n') + 1, 56);
  const auto from_setting = parse_public_key(keys_.public_key_setting());
  const auto from_line = parse_public_key(key_line);
  ASSERT_TRUE(from_setting) << from_setting.error().text();
  ASSERT_TRUE(from_line) << from_line.error().text();
  EXPECT_EQ(from_setting->key, from_line->key);
  // The key file's comment names the id as a hex number (minisign drops leading zeros).
  const std::string comment_id = file.substr(file.find("public key ") + 11, file.find('\n'));
  // Compared as numbers, because the texts may differ in leading zeros: 00AB and AB are the same
  // id.
  EXPECT_EQ(std::stoull(comment_id, nullptr, 16),
            std::stoull(key_id_text(from_setting->key_id), nullptr, 16))
      << file;
  // The id is 8 bytes and is written with two digits for each, zeros included.
  EXPECT_EQ(key_id_text(from_setting->key_id).size(), 16u);
  // The key the build ships with is in the same form.
  const auto built_in = parse_public_key(build::kUpdatePublicKey);
  EXPECT_TRUE(built_in) << built_in.error().text();
}

TEST(MinisignParse, RejectsMalformedKeysAndSignatures) {
  for (const std::string& text :
       {std::string(""), std::string("not base64!"), test::base64("untrusted comment: x\nQUJD\n"),
        test::base64("just one line"),
        // A signature line where a key line should be.
        test::base64(
            "untrusted comment: x\nRUQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n")}) {
    const auto key = parse_public_key(text);
    ASSERT_FALSE(key) << text;
    EXPECT_TRUE(key.error().text().starts_with("invalid update public key: ")) << text;
  }
  // The last text has the right shape and lengths: 74 bytes are 2 of algorithm, 8 of key id and 64
  // of signature. It must fail because its algorithm reads "xx", which is neither "Ed" nor "ED".
  for (const std::string& text :
       {std::string(""), std::string("%%%"), test::base64("untrusted comment: a\nb\nc\nd\n"),
        test::base64("untrusted comment: a\n" + test::base64(std::string(74, 'x')) +
                     "\ntrusted comment: t\n" + test::base64(std::string(64, 'y')) + "\n")}) {
    const auto signature = parse_signature(text);
    ASSERT_FALSE(signature) << text;
    EXPECT_TRUE(signature.error().text().starts_with("invalid update signature: ")) << text;
  }
}

}  // namespace
}  // namespace korvale::updater
