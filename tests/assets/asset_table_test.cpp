/*
 * Compares the asset table built into the program with the page's build directory, then checks
 * lookup, media types and decoding. Lookup turns a request path into a table entry, and read_asset
 * turns that entry's stored bytes back into the file's content. The tests on page files need
 * KORVALE_PAGE_DIR or the embedded table, while the damage test builds its own entries.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "assets/asset_table.h"
#include "support/temp_dir.h"

namespace korvale::assets {
namespace {

namespace fs = std::filesystem;

// The page built into the program is byte for byte the page's build output.
TEST(AssetTable, EveryEmbeddedFileDecompressesToTheBuiltFile) {
  const fs::path page_dir = std::getenv("KORVALE_PAGE_DIR");
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(page_dir)) {
    if (!entry.is_regular_file())
      continue;
    ++files;
    // Table paths start with a slash and use forward slashes, so generic_string keeps the key the
    // same on every platform.
    const std::string path = "/" + fs::relative(entry.path(), page_dir).generic_string();
    const EmbeddedAsset* asset = find_asset(page_assets(), path);
    ASSERT_NE(asset, nullptr) << path;
    auto bytes = read_asset(*asset);
    ASSERT_TRUE(bytes.ok()) << path;
    EXPECT_EQ(*bytes, test::read_file(entry.path())) << path;
    // Embedding must not make a file larger than its original size.
    EXPECT_LE(asset->stored.size(), asset->size) << path;
  }
  // The loop starts from the files on disk, so only this count reveals an embedded entry that no
  // built file matches.
  EXPECT_EQ(page_assets().size(), files);
  EXPECT_EQ(find_asset(page_assets(), "/"), find_asset(page_assets(), "/index.html"));
  // The query and the fragment are cut off before the lookup, and "/" stands for the index page.
  EXPECT_EQ(find_asset(page_assets(), "/index.html?x=1#y"),
            find_asset(page_assets(), "/index.html"));
  EXPECT_NE(find_asset(page_assets(), "/index.html"), nullptr);
}

TEST(AssetTable, MediaTypesFollowTheFileKind) {
  const EmbeddedAsset* index = find_asset(page_assets(), "/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->media_type, "text/html; charset=utf-8");
  for (const EmbeddedAsset& asset : page_assets()) {
    if (asset.path.ends_with(".js")) {
      EXPECT_EQ(asset.media_type, "text/javascript; charset=utf-8");
    }
    if (asset.path.ends_with(".css")) {
      EXPECT_EQ(asset.media_type, "text/css; charset=utf-8");
    }
  }
  const EmbeddedAsset* icon = find_asset(icon_assets(), "/32x32.png");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->media_type, "image/png");
  EXPECT_EQ(icon->encoding, AssetEncoding::identity);
}

// The typeface ships with the page: both families' subsets, stored as they are (WOFF2 is
// compressed already) and served as fonts.
TEST(AssetTable, ThePageCarriesItsFontSubsetsAsWoff2) {
  size_t base = 0, japanese = 0;
  for (const EmbeddedAsset& asset : page_assets()) {
    if (!asset.path.ends_with(".woff2"))
      continue;
    EXPECT_EQ(asset.media_type, "font/woff2") << asset.path;
    EXPECT_EQ(asset.encoding, AssetEncoding::identity) << asset.path;
    EXPECT_EQ(asset.stored.size(), asset.size) << asset.path;
    if (asset.path.starts_with("/assets/PretendardJPVariable.subset."))
      ++japanese;
    else if (asset.path.starts_with("/assets/PretendardVariable.subset."))
      ++base;
  }
  // The counts are exact, so adding or dropping a font subset in the page build means changing
  // them here.
  EXPECT_EQ(base, 92u);
  EXPECT_EQ(japanese, 119u);
}

TEST(AssetTable, PathsOutsideTheTableAreNotFound) {
  // Lookup is exact: case matters, the leading slash is required and ".." is not resolved.
  for (const char* path :
       {"/missing.js", "/index.htm", "/INDEX.HTML", "/../index.html", "index.html"})
    EXPECT_EQ(find_asset(page_assets(), path), nullptr) << path;
}

TEST(AssetTable, DamagedBytesAreAnErrorNotACrash) {
  const unsigned char junk[] = {0xff, 0xff, 0xff, 0x00};
  // No encoding is given here, so the default one applies and decoding these four bytes has to
  // fail.
  const EmbeddedAsset compressed{"/x.js", "text/javascript", junk, 100};
  EXPECT_FALSE(read_asset(compressed).ok());
  // Uncompressed bytes are checked against the declared size: 4 stored bytes with a size of 100
  // fail, while the same 4 with a size of 4 are returned unchanged.
  const EmbeddedAsset cut_short{"/x.woff2", "font/woff2", junk, 100, AssetEncoding::identity};
  EXPECT_FALSE(read_asset(cut_short).ok());
  const EmbeddedAsset whole{"/x.woff2", "font/woff2", junk, 4, AssetEncoding::identity};
  ASSERT_TRUE(read_asset(whole).ok());
  // The length is passed because the last byte is zero, and a plain C string would end before it,
  // giving 3 bytes.
  EXPECT_EQ(*read_asset(whole), std::string("\xff\xff\xff\x00", 4));
}

}  // namespace
}  // namespace korvale::assets
