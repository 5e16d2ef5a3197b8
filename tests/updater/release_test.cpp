/*
 * Tests how the text of an update feed becomes a release for one target. The version and notes are
 * read from the top level, while the address and signature come from the target's entry under
 * "platforms" or, without one, from the top level. The last test pins the exact error for each
 * kind of bad document. Everything works on strings, with no network and no signature check.
 */
#include "updater/release.h"

#include <gtest/gtest.h>

namespace korvale::updater {
namespace {

constexpr const char* kTarget = "linux-x86_64";

// The simplest form of the feed, with one download for whoever asks and no "platforms" at all.
TEST(Release, ReadsTheTopLevelDownload) {
  const auto release = parse_release(R"({"version": "0.4.0", "notes": "Faster installs",
      "pub_date": "2026-11-02T10:00:00Z", "url": "https://h/a", "signature": "c2ln"})",
                                     kTarget);
  ASSERT_TRUE(release) << release.error().text();
  EXPECT_EQ(release->version_text, "0.4.0");
  // The version is kept both as text and split into numbers, so that it can be shown and compared.
  EXPECT_EQ(release->version.minor, 4u);
  EXPECT_EQ(release->notes, "Faster installs");
  EXPECT_EQ(release->pub_date, "2026-11-02T10:00:00Z");
  EXPECT_EQ(release->url, "https://h/a");
  EXPECT_EQ(release->signature, "c2ln");
}

// One document is read for several targets, so the result depends on the target asked for and not
// on the order of the entries.
TEST(Release, PicksThisTargetsPlatformEntryAndFallsBackToTheTopLevel) {
  const char* document = R"({"version": "1.0.0", "notes": null,
      "platforms": {"windows-x86_64": {"url": "https://h/win.msi", "signature": "w"},
                    "linux-x86_64": {"url": "https://h/linux", "signature": "l"}}})";
  const auto linux_release = parse_release(document, "linux-x86_64");
  ASSERT_TRUE(linux_release) << linux_release.error().text();
  EXPECT_EQ(linux_release->url, "https://h/linux");
  EXPECT_EQ(linux_release->signature, "l");
  // A null "notes" counts as absent, just like the "pub_date" this document leaves out.
  EXPECT_FALSE(linux_release->notes.has_value());
  EXPECT_FALSE(linux_release->pub_date.has_value());
  EXPECT_EQ(parse_release(document, "windows-x86_64")->url, "https://h/win.msi");

  // No entry for this target and no address at the top level: the feed is valid but has nothing to
  // offer, so the message does not call it invalid.
  EXPECT_EQ(parse_release(document, "darwin-aarch64").error().text(),
            "the update feed offers no download for darwin-aarch64");
  // This feed has "platforms" but no entry for the target, so the top-level address is used; the
  // entry of the other platform must not be picked.
  const auto fallback = parse_release(R"({"version": "1.0.0", "url": "https://h/any",
      "signature": "s", "platforms": {"windows-x86_64": {"url": "u", "signature": "w"}}})",
                                      kTarget);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->url, "https://h/any");
}

TEST(Release, RejectsDocumentsThatAreNotReleases) {
  // Some differences are small: "2.0" lacks the third number of a semantic version, and an empty
  // signature is reported as missing. A platform entry with an address but no signature is an
  // error that names the whole path to the field, whereas a document with no address anywhere
  // simply offers no download.
  const struct {
    const char* document;
    const char* error;
  } cases[] = {
      {"", "invalid update feed: not a JSON document"},
      {"{\"version\": ", "invalid update feed: not a JSON document"},
      {"[]", "invalid update feed: not a JSON object"},
      {R"({"url": "https://h/a", "signature": "s"})",
       "invalid update feed: \"version\" is missing"},
      {R"({"version": 2, "url": "u", "signature": "s"})",
       "invalid update feed: \"version\" is not a text"},
      {R"({"version": "2.0", "url": "u", "signature": "s"})",
       "invalid update feed: \"2.0\" is not a semantic version"},
      {R"({"version": "2.0.0", "notes": 5, "url": "u", "signature": "s"})",
       "invalid update feed: \"notes\" is not a text"},
      {R"({"version": "2.0.0", "url": "https://h/a"})",
       "invalid update feed: \"signature\" is missing"},
      {R"({"version": "2.0.0", "url": "https://h/a", "signature": ""})",
       "invalid update feed: \"signature\" is missing"},
      {R"({"version": "2.0.0", "platforms": []})",
       "invalid update feed: \"platforms\" is not an object"},
      {R"({"version": "2.0.0", "platforms": {"linux-x86_64": {"url": "https://h/a"}}})",
       "invalid update feed: \"platforms\".\"linux-x86_64\".\"signature\" is missing"},
      {R"({"version": "2.0.0"})", "the update feed offers no download for linux-x86_64"},
  };
  // The document is printed with each failure, since the cases have no names.
  for (const auto& c : cases) {
    const auto release = parse_release(c.document, kTarget);
    ASSERT_FALSE(release) << c.document;
    EXPECT_EQ(release.error().text(), c.error) << c.document;
  }
}

}  // namespace
}  // namespace korvale::updater
