// The page's files as built into the program: one entry per file with the path the page asks
// for, its media type and its bytes compressed with Brotli. Generated at build time from the
// page's build output by the asset embedder.
// Thread-safety: the tables are immutable; every function may be called from any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace korvale::assets {

struct EmbeddedAsset {
  std::string_view path;        // "/index.html"
  std::string_view media_type;  // "text/html; charset=utf-8"
  std::span<const unsigned char> compressed;
  std::size_t size;  // bytes after decompression
};

// The asset of `path` in `table`, or nullptr. "/" stands for "/index.html"; a query or fragment
// is not part of the path.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path);

// The asset's bytes, decompressed. Fails only when the stored bytes are damaged.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

// The page built into the program (the page's build output, or the placeholder page when the
// page has not been built), and the application's icon set.
std::span<const EmbeddedAsset> page_assets();
std::span<const EmbeddedAsset> icon_assets();

}  // namespace korvale::assets
