// The page's files as built into the program: one entry per file with the path the page asks
// for, its media type and its bytes, compressed with Brotli unless the file's format is
// compressed already (fonts, images). Generated at build time from the page's build output by the
// asset embedder, sorted by path.
// Thread-safety: the tables are immutable; every function may be called from any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace korvale::assets {

// How an asset's bytes are stored.
enum class AssetEncoding {
  brotli,    // compressed with Brotli
  identity,  // as they are: a format Brotli would not shrink (WOFF2, PNG, ...)
};

struct EmbeddedAsset {
  std::string_view path;        // "/index.html"
  std::string_view media_type;  // "text/html; charset=utf-8"
  std::span<const unsigned char> stored;
  std::size_t size;  // bytes of the file itself
  AssetEncoding encoding = AssetEncoding::brotli;
};

// The asset of `path` in `table` (sorted by path), or nullptr. "/" stands for "/index.html"; a
// query or fragment is not part of the path.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path);

// The file's bytes. Fails only when stored Brotli bytes are damaged.
Result<std::string> read_asset(const EmbeddedAsset& asset);

// The page built into the program (the page's build output, or the placeholder page when the
// page has not been built), and the application's icon set.
std::span<const EmbeddedAsset> page_assets();
std::span<const EmbeddedAsset> icon_assets();
// The product's icon as a site icon: "/favicon.ico".
std::span<const EmbeddedAsset> site_icon_assets();

}  // namespace korvale::assets
