// A release's feed checked before it is published: real minisign signatures over a real program,
// with the trusted comment the release writes.
#include "updater/feed_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/json.h"
#include "support/temp_dir.h"
#include "updater/minisign_tool.h"
#include "updater/programs.h"
#include "updater/release.h"

namespace korvale::updater {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTarget = "linux-x86_64";
constexpr const char* kFile = "korvale-launcher-0.4.0-linux-x86_64";

// A release folder: the program, and the feed naming it, as the release writes them.
struct ReleaseFolder {
  // The keys live in a folder of their own, so this one holds just the program and the feed.
  test::TempDir dir;
  test::MinisignKeys keys;
  // The part after the last slash is the name looked up beside the feed, so a case that appends
  // ".gone" here is told that the file of that longer name is not there.
  std::string url = std::string("https://downloads.example/updater/launcher/") + kFile;
  std::string comment = release_trusted_comment("0.4.0", kFile);
  std::string program = test::linux_program("0.4.0");

  fs::path feed() const { return dir / "latest.json"; }

  // Uses the fields as they stand at the call, so a case that wants a wrong address, comment or
  // program must change them before it. The signer is a parameter so that a test can sign with a
  // pair other than the folder's own.
  void write(const test::MinisignKeys& signer) const {
    test::write_file(dir / kFile, program);
    // The program has to be on disk by now, because minisign signs the file and not the string.
    const std::string signature = signer.sign(dir / kFile, false, comment);
    test::write_file(
        feed(),
        Json{{"version", "0.4.0"},
             {"platforms", {{kTarget, {{"url", url}, {"signature", test::base64(signature)}}}}}}
            .dump());
  }
};

TEST(FeedCheck, AcceptsTheFeedTheReleaseWrites) {
  ReleaseFolder folder;
  folder.write(folder.keys);
  // Pins the exact wording: "korvale-launcher", the version and the file name, parted by single
  // spaces.
  EXPECT_EQ(release_trusted_comment("0.4.0", kFile),
            "korvale-launcher 0.4.0 " + std::string(kFile));
  const auto key = read_public_key_text(folder.keys.public_key_file());
  ASSERT_TRUE(key) << key.error().text();
  // The key file's text and its base64 must both be read, and give the same key bytes.
  EXPECT_EQ(read_public_key_text(folder.keys.public_key_setting()).value().key, key->key);
  const auto checked = check_release_feed(folder.feed(), {kTarget}, *key);
  ASSERT_TRUE(checked) << checked.error().text();
  // The size is asserted before the indexing below, which would be undefined on an empty result.
  ASSERT_EQ(checked->size(), 1u);
  EXPECT_EQ((*checked)[0].file_name, kFile);
  EXPECT_EQ((*checked)[0].version, "0.4.0");
}

// Each case spoils one thing in a folder that would otherwise pass, and the whole error text is
// compared, so a refusal for a different reason fails the test too.
TEST(FeedCheck, RefusesWhatTheLauncherWouldRefuse) {
  struct Case {
    const char* what;
    std::function<void(ReleaseFolder&)> spoil;  // before the folder is written
    std::function<void(ReleaseFolder&)> after;  // after
    std::string error;
  };
  // A std::string, so that the expected errors below can be joined with +.
  const std::string file = kFile;
  // In the first case the signature is genuine and covers the comment for 0.3.13; the refusal
  // comes from comparing that comment with the one due for the feed's version, 0.4.0.
  const Case cases[] = {
      {"comment of another version",
       [](ReleaseFolder& f) { f.comment = release_trusted_comment("0.3.13", kFile); }, nullptr,
       "linux-x86_64: " + file + ": the trusted comment is \"korvale-launcher 0.3.13 " + file +
           "\", not \"korvale-launcher 0.4.0 " + file + "\""},
      {"plain http", [](ReleaseFolder& f) { f.url = "http://downloads.example/x"; }, nullptr,
       "linux-x86_64: the address http://downloads.example/x is not https, which the launcher "
       "refuses"},
      {"file missing", [](ReleaseFolder& f) { f.url += ".gone"; }, nullptr,
       "linux-x86_64: " + file + ".gone is not beside the feed"},
      {"one byte changed", nullptr,
       [](ReleaseFolder& f) {
         // The last byte belongs to the tag appended after the executable: "0.4.0" becomes
         // "0.4.1". The file keeps its length and is still a Linux program, so the signature is
         // what gives it away.
         f.program.back() ^= 1;
         // Rewrites the program alone; calling write() again would sign the changed bytes and make
         // them valid.
         test::write_file(f.dir / kFile, f.program);
       },
       "linux-x86_64: " + file +
           ": signature verification failed: the file does not match its signature"},
      {"not a program", [](ReleaseFolder& f) { f.program = "#!/bin/sh\necho hi\n"; }, nullptr,
       "linux-x86_64: " + file + " is not a program for linux-x86_64"},
  };
  for (const Case& c : cases) {
    // A fresh folder and key pair for each case, so no change carries over to the next.
    ReleaseFolder folder;
    if (c.spoil)
      c.spoil(folder);
    folder.write(folder.keys);
    if (c.after)
      c.after(folder);
    const auto key = read_public_key_text(folder.keys.public_key_file());
    const auto checked = check_release_feed(folder.feed(), {kTarget}, *key);
    ASSERT_FALSE(checked) << c.what;
    EXPECT_EQ(checked.error().text(), c.error) << c.what;
  }

  // Signed with a key other than the one the programs are built with.
  ReleaseFolder folder;
  // The feed is signed with this pair but checked against the folder's key.
  const test::MinisignKeys other;
  folder.write(other);
  const auto checked = check_release_feed(folder.feed(), {kTarget},
                                          *read_public_key_text(folder.keys.public_key_file()));
  ASSERT_FALSE(checked);
  EXPECT_TRUE(checked.error().text().find("signed with another key") != std::string::npos)
      << checked.error().text();
  // A feed without the other platform's download.
  EXPECT_EQ(check_release_feed(folder.feed(), {"windows-x86_64"},
                               *read_public_key_text(other.public_key_file()))
                .error()
                .text(),
            "the update feed offers no download for windows-x86_64");
}

}  // namespace
}  // namespace korvale::updater
