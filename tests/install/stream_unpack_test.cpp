// The unpack made while a package downloads: for every archive it takes, the folder it leaves must
// be the one the unpack from the finished file leaves, however the bytes are cut into chunks; every
// archive it cannot take safely must make it stop, so that the install unpacks from the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>

#include "install/extract_package.h"
#include "install/sha256.h"
#include "install/stream_unpack.h"
#include "install/zip_builder.h"
#include "install/zip_central_directory.h"
#include "support/temp_dir.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;
using test::incompressible_bytes;
using test::RawZipEntry;
using test::read_file;
using test::TempDir;
using test::zip_file;
using test::zip_folder;
using test::ZipEntry;

// Every file (with its content) and folder (with "/") under `root`.
std::map<std::string, std::string> tree(const fs::path& root) {
  // A sorted map makes two trees comparable whatever order the directories are walked in. The
  // trailing "/" keeps an empty folder, "empty/", apart from an empty file named "empty".
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    if (entry.is_directory())
      found[relative + "/"] = "";
    else
      found[relative] = read_file(entry.path());
  }
  return found;
}

// Replaces every `from` in `bytes` by `to` (of the same length): bytes the writers refuse.
std::string patched(std::string bytes, std::string_view from, std::string_view to) {
  // Equal length matters because a ZIP records offsets and name lengths, which would no longer fit
  // if bytes moved. The name stands in the local header and in the central directory, so every
  // occurrence is replaced; the entry's checksum covers its content only and stays right.
  for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1))
    bytes.replace(at, to.size(), to);
  return bytes;
}

std::string written_zip(const std::vector<ZipEntry>& entries) {
  TempDir scratch;
  test::write_zip(scratch / "p.zxp", entries);
  return read_file(scratch / "p.zxp");
}

// `agrees` is also false when the central directory cannot be read, and `reason` then holds
// whatever the feeding itself stopped for.
struct Outcome {
  bool agrees;
  std::string reason;
};

// Feeds `archive` (its first `fed` bytes) to an unpack into `folder` in chunks of `chunk` bytes,
// then compares it with the archive's central directory.
Outcome stream(const std::string& archive, const fs::path& folder, size_t chunk,
               std::uint64_t limit = UINT64_MAX, size_t fed = std::string::npos) {
  fs::create_directories(folder);
  StreamUnpacker unpacker(folder, limit);
  // With `fed` at 2500 and chunks of 7, the last piece starts at 2499 and is cut to 1 byte.
  // Without a limit on `fed` the difference stays huge, so `chunk` decides and substr() shortens
  // the last piece at the archive's end.
  for (size_t at = 0; at < std::min(fed, archive.size()); at += chunk)
    unpacker.feed(std::string_view(archive).substr(at, std::min(chunk, fed - at)));
  TempDir scratch;
  // The whole archive is written even when fewer bytes were fed, so a shortened feed is still
  // compared with a complete directory.
  test::write_file(scratch / "p.zxp", archive);
  const auto directory = read_central_directory(scratch / "p.zxp");
  // This has to come before the reason is read: some mismatches, such as a name that differs from
  // the directory's, are found only by this comparison.
  const bool agrees = directory && unpacker.agrees_with(*directory);
  return {agrees, unpacker.stop_reason()};
}

// One byte at a time splits every header field, 7 moves the cuts to shifting places within headers
// and data, and 1 << 30 exceeds every archive here, so it hands the archive over in one piece.
const size_t kChunkSizes[] = {1, 7, 4096, 1 << 30};

TEST(StreamUnpack, LeavesWhatTheUnpackFromTheFileLeavesInEveryChunking) {
  // The two contents pull in opposite directions: `big` hardly shrinks, so its packed data spans
  // many chunks, while `prose` packs small and unpacks to far more than was fed.
  const std::string big = incompressible_bytes(200000, 7);
  const std::string prose = std::string(150000, 'a') + "end";
  struct Case {
    const char* what;
    std::string archive;
  };
  // Each archive here must be taken to its end without a stop, including those with names that are
  // skipped: a refused name drops its entry and not the whole unpack.
  const Case cases[] = {
      {"files, folders, stored and deflated",
       written_zip({zip_folder("CSXS/"), zip_file("CSXS/manifest.xml", "<m/>"),
                    zip_file("js/lib/deep.js", prose), zip_folder("empty\\"),
                    zip_file("stored.bin", big, ZipEntry::Method::kStore),
                    zip_file("empty.txt", ""), zip_file("deflated.bin", big)})},
      {"hostile names are skipped",
       written_zip({zip_file("../evil.txt", "x"), zip_file("a/../../evil.txt", "x"),
                    zip_file("C:\\x.txt", "x"), zip_file("/tmp/korvale-evil.txt", "x"),
                    zip_file("a/./b/../c.txt", "c"), zip_file("good.txt", "kept")})},
      {"a name with a NUL is skipped",
       patched(written_zip({zip_file("nulXname.txt", "x"), zip_file("good.txt", "kept")}),
               "nulXname", std::string("nul\0name", 8))},
      {"a later entry of the same name wins",
       test::raw_zip(
           {{.name = "same.txt", .content = "first"}, {.name = "same.txt", .content = "second"}})},
      {"sizes in data descriptors after deflate data",
       test::raw_zip({{.name = "a.txt", .content = prose, .descriptor = true},
                      {.name = "dir/b.bin", .content = big, .descriptor = true},
                      {.name = "c.txt", .content = "plain"}})},
  };
  for (const Case& c : cases) {
    for (size_t chunk : kChunkSizes) {
      SCOPED_TRACE(::testing::Message() << c.what << ", chunks of " << chunk);
      TempDir dir;
      // The target lies two folders deep so that an entry climbing out, such as "../evil.txt",
      // would land inside `dir`, where the count below can see it.
      const Outcome outcome = stream(c.archive, dir / "a/b/streamed", chunk);
      EXPECT_TRUE(outcome.agrees) << outcome.reason;
      test::write_file(dir / "p.zxp", c.archive);
      fs::create_directories(dir / "from-file");
      // The unpack from the file serves as the reference, so the cases need no list of expected
      // files.
      ASSERT_TRUE(extract_package(dir / "p.zxp", dir / "from-file").ok());
      EXPECT_EQ(tree(dir / "a/b/streamed"), tree(dir / "from-file"));
      // Seen from "a", the tree has the two extra folders "b/" and "b/streamed/": three entries in
      // the target make five here, and one escaped file would make six.
      EXPECT_EQ(tree(dir / "a").size(), tree(dir / "a/b/streamed").size() + 2)
          << "nothing beside the folder";
    }
  }
}

TEST(StreamUnpack, StopsWhereOnlyTheFinishedFileCanDecide) {
  const std::string prose = std::string(50000, 'p');
  // The first entry does not compress, so its data takes up roughly 5000 bytes. That places a cut
  // at 2500 inside a.txt and makes a.txt, not b.txt, the entry that passes a limit of 1000.
  const std::string good =
      written_zip({zip_file("a.txt", incompressible_bytes(5000, 7)), zip_file("b.txt", "b")});
  struct Case {
    const char* what;
    // A function, so each archive is built when its case runs. Those that capture by reference use
    // `good` and `prose`, which must outlive the loop.
    std::function<std::string()> archive;
    // Only the start of the reason is compared, which leaves room for details after it.
    const char* reason;
    std::uint64_t limit = UINT64_MAX;
    size_t fed = std::string::npos;
  };
  const Case cases[] = {
      {"stored entry with a data descriptor",
       [] {
         // Stored data has no end mark of its own, unlike deflate data, so without a size in front
         // the unpacker cannot tell where the entry stops.
         return test::raw_zip(
             {{.name = "a.txt", .content = "stored", .deflate = false, .descriptor = true}});
       },
       "stored entry a.txt gives its sizes after its data"},
      {"encrypted entry", [] { return written_zip({test::zip_encrypted_file("secret.js", "s")}); },
       "entry secret.js is encrypted"},
      {"another method",
       [] { return written_zip({zip_file("b.bin", "bz", ZipEntry::Method::kBzip2)}); },
       "entry b.bin uses method 12"},
      {"a local header's name differs from the directory's",
       [] { return test::raw_zip({{.name = "good.js", .content = "g", .local_name = "evil.js"}}); },
       "central directory entry 0 (good.js) differs from its local header"},
      {"the directory lists the entries in another order",
       [] {
         // Both entries have the same name, so their order decides whether "1" or "2" is left in
         // a.txt. A stream follows the local headers and cannot know the directory's order until
         // the end.
         return test::raw_zip(
             {{.name = "a.txt", .content = "1"}, {.name = "a.txt", .content = "2"}}, {1, 0});
       },
       "central directory entry 0 (a.txt) differs from its local header"},
      {"an entry unpacks to more than it declares",
       [&] { return test::raw_zip({{.name = "a.txt", .content = prose, .declared_size = 100}}); },
       "entry a.txt unpacks to more than it declares"},
      {"the bytes end inside an entry", [&] { return good; }, "the archive ends inside an entry",
       UINT64_MAX, 2500},
      {"not a ZIP archive", [] { return std::string("not a zip archive at all"); },
       "no local header at offset 0"},
      {"more than the allowed bytes", [&] { return good; }, "entry a.txt passes the limit of 1000",
       1000},
  };
  for (const Case& c : cases) {
    const std::string archive = c.archive();
    // The reason must not depend on the chunking, so each size is held to the same text.
    for (size_t chunk : kChunkSizes) {
      SCOPED_TRACE(::testing::Message() << c.what << ", chunks of " << chunk);
      TempDir dir;
      const Outcome outcome = stream(archive, dir / "out", chunk, c.limit, c.fed);
      EXPECT_FALSE(outcome.agrees);
      EXPECT_TRUE(outcome.reason.starts_with(c.reason)) << outcome.reason;
    }
  }
}

// The digests an unpack takes for the signature check: none for a package without a signature
// file; with one, those of every file written, before it and after it, each file as it ended.
TEST(StreamUnpack, TakesTheDigestOfEveryFileOnceItHasWrittenASignature) {
  // Both contents are large, so digests are taken over files that are written in more than one
  // step.
  const std::string big = incompressible_bytes(300000, 3);
  const std::string prose = std::string(200000, 'p') + "end";
  struct Case {
    const char* what;
    std::vector<RawZipEntry> entries;
    std::map<std::string, std::string> digested;  // file name to content
  };
  // signatures.xml.old shows that the name has to match in full. In the second case same.txt is
  // expected with "second", so a digest taken at its first writing would be wrong, and the folder
  // META-INF/ gets no digest.
  const Case cases[] = {
      {"no signature file",
       {{.name = "CSXS/manifest.xml", .content = "<m/>"},
        {.name = "META-INF/signatures.xml.old", .content = "<old/>"},
        {.name = "js/main.js", .content = prose}},
       {}},
      {"a signature file among the files",
       {{.name = "CSXS/manifest.xml", .content = "<m/>"},
        {.name = "same.txt", .content = "first"},
        {.name = "big.bin", .content = big, .deflate = false},
        {.name = "META-INF/", .content = ""},
        {.name = "META-INF/signatures.xml", .content = "<sig/>"},
        {.name = "js/main.js", .content = prose, .descriptor = true},
        {.name = "same.txt", .content = "second"}},
       {{"CSXS/manifest.xml", "<m/>"},
        {"same.txt", "second"},
        {"big.bin", big},
        {"META-INF/signatures.xml", "<sig/>"},
        {"js/main.js", prose}}},
      {"the signature file last",
       {{.name = "a.txt", .content = prose},
        {.name = "META-INF/signatures.xml", .content = "<s/>"}},
       {{"a.txt", prose}, {"META-INF/signatures.xml", "<s/>"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    StreamUnpacker unpacker(dir.path(), UINT64_MAX);
    unpacker.feed(test::raw_zip(c.entries));
    // A stopped unpack would leave files out, and the comparison of digests below would then say
    // nothing about how they are taken.
    ASSERT_FALSE(unpacker.stopped()) << unpacker.stop_reason();
    std::map<std::string, std::string> expected;
    for (const auto& [name, content] : c.digested) {
      Sha256 digest;
      digest.update(content);
      // The expected values come from digest(), not from a hex text, and are keyed by file name.
      // For the case without a signature the loop adds nothing, so an empty map is expected.
      expected[name] = digest.digest();
    }
    EXPECT_EQ(unpacker.take_written_digests(), expected);
  }
}

TEST(StreamUnpack, TakesNoDigestsWhenCancelled) {
  TempDir dir;
  StreamUnpacker unpacker(dir.path(), UINT64_MAX);
  // The signature file is there so that digests are due; without it the result would be empty
  // whether or not the cancel worked.
  unpacker.feed(test::raw_zip({{.name = "META-INF/signatures.xml", .content = "<s/>"},
                               {.name = "a.bin", .content = incompressible_bytes(1 << 20, 5)}}));
  // The flag is already set when the digests are asked for, and the answer must be empty, not a
  // part of them.
  const std::atomic<bool> cancel = true;
  EXPECT_TRUE(unpacker.take_written_digests(&cancel).empty());
}

}  // namespace
}  // namespace korvale
