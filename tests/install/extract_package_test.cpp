/*
 * Builds small zip packages, unpacks them with extract_package and compares the resulting folder
 * tree, file contents and error texts. Each test works in its own TempDir, with the package at its
 * root and an output folder that is created before the call. The cases cover folders that have no
 * entry of their own, names that point outside the output folder, and damage that must be reported
 * as either a zip or an io error.
 */
#include <gtest/gtest.h>

#include <set>

#include "install/extract_package.h"
#include "install/zip_builder.h"
#include "support/temp_dir.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_zip;
using test::zip_file;
using test::zip_folder;
using test::ZipEntry;

// Every file and folder under `root`, as paths relative to it with "/" separators.
std::set<std::string> tree(const fs::path& root) {
  // A set makes the comparison independent of the order in which the iterator visits the folders.
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    found.insert(fs::relative(entry.path(), root).generic_string());
  return found;
}

TEST(ExtractPackage, CreatesFoldersWithOrWithoutFolderEntries) {
  TempDir dir;
  const std::string big(100000, 'x');
  // No entry exists for js or js/lib, so both must be made from the path of deep.js. The name
  // "empty\" ends in a backslash and still counts as a folder.
  write_zip(dir / "p.zxp", {zip_folder("CSXS/"), zip_file("CSXS/manifest.xml", "<m/>"),
                            zip_file("js/lib/deep.js", big), zip_folder("empty\\"),
                            zip_file("stored.bin", "raw", ZipEntry::Method::kStore),
                            zip_file("mimetype", "application/vnd.adobe.air-ucf-package+zip")});
  fs::create_directory(dir / "out");
  auto extracted = extract_package(dir / "p.zxp", dir / "out");
  ASSERT_TRUE(extracted.ok()) << extracted.error().text();
  EXPECT_EQ(tree(dir / "out"),
            (std::set<std::string>{"CSXS", "CSXS/manifest.xml", "js", "js/lib", "js/lib/deep.js",
                                   "empty", "stored.bin", "mimetype"}));
  EXPECT_EQ(read_file(dir / "out/CSXS/manifest.xml"), "<m/>");
  EXPECT_EQ(read_file(dir / "out/js/lib/deep.js"), big);
  EXPECT_EQ(read_file(dir / "out/stored.bin"), "raw");
}

TEST(ExtractPackage, SkipsHostileNamesAndWritesNothingOutside) {
  TempDir dir;
  // The output folder lies deep inside the TempDir, so "../evil.txt" would land in a/b and show up
  // in the tree of the whole TempDir.
  const fs::path out = dir / "a/b/out";
  fs::create_directories(out);
  write_zip(dir / "p.zxp", {zip_file("..\\evil.txt", "x"), zip_file("../evil.txt", "x"),
                            zip_file("a/../../evil.txt", "x"), zip_file("C:\\x.txt", "x"),
                            zip_file("\\x.txt", "x"), zip_file("/tmp/korvale-evil.txt", "x"),
                            zip_file("nulXname.txt", "x"), zip_file("good.txt", "kept")});
  // The writer takes names as C texts; the NUL goes in afterwards, in both headers.
  ASSERT_EQ(test::patch_bytes(dir / "p.zxp", "nulXname", std::string("nul\0name", 8)), 2);

  auto extracted = extract_package(dir / "p.zxp", out);
  ASSERT_TRUE(extracted.ok()) << extracted.error().text();
  EXPECT_EQ(tree(dir.path()),
            (std::set<std::string>{"p.zxp", "a", "a/b", "a/b/out", "a/b/out/good.txt"}));
  EXPECT_FALSE(fs::exists("/tmp/korvale-evil.txt"));
}

TEST(ExtractPackage, FailsWithTheKindThatNamesTheFault) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* prefix;
  };
  const Case cases[] = {
      {"encrypted entry",
       [](const fs::path& p) {
         write_zip(p, {zip_file("a.txt", "a"), test::zip_encrypted_file("secret.txt", "s")});
       },
       "zip: "},
      {"bzip2 entry",
       [](const fs::path& p) { write_zip(p, {zip_file("b.txt", "b", ZipEntry::Method::kBzip2)}); },
       "zip: "},
      {"truncated archive",
       [](const fs::path& p) {
         write_zip(p, {zip_file("a.txt", std::string(5000, 'a'))});
         // A zip ends with the record that locates its directory, so the front half can no longer
         // be opened as an archive.
         test::truncate_file(p, fs::file_size(p) / 2);
       },
       "zip: "},
      {"not an archive", [](const fs::path& p) { test::write_file(p, "plain text"); }, "zip: "},
      {"CRC mismatch",
       [](const fs::path& p) {
         // Stored data appears literally in the file and can be patched. Both texts are 8 bytes
         // long, so sizes and offsets still agree and the checksum alone is wrong.
         write_zip(p, {zip_file("a.txt", "GOODDATA", ZipEntry::Method::kStore)});
         test::patch_bytes(p, "GOODDATA", "BADDATA!");
       },
       "io: "},
      {"damaged deflate data",
       [](const fs::path& p) {
         write_zip(p, {zip_file("a.txt", std::string(5000, 'a'))});
         std::string bytes = read_file(p);
         for (size_t i = 40; i < 50; ++i)  // inside the compressed data after the local header
           bytes[i] = static_cast<char>(0xFF);
         test::write_file(p, bytes);
       },
       "io: "},
      {"missing package", [](const fs::path&) {}, "io: "},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps an earlier package from being found by the last case, whose
    // make does nothing.
    TempDir dir;
    c.make(dir / "p.zxp");
    fs::create_directory(dir / "out");
    auto extracted = extract_package(dir / "p.zxp", dir / "out");
    ASSERT_FALSE(extracted.ok()) << c.what;
    EXPECT_TRUE(extracted.error().text().starts_with(c.prefix))
        << c.what << ": " << extracted.error().text();
  }
}

}  // namespace
}  // namespace korvale
