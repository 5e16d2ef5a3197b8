/*
 * Finds an embedded file by its request path and turns its stored bytes back into the file's
 * contents. find_asset returns a pointer into the caller's table, and read_asset builds a new
 * string from such an entry.
 */
#include "assets/asset_table.h"

#include <algorithm>

#include <brotli/decode.h>

namespace korvale::assets {

// The query or fragment goes first, so "/?lang=en" becomes "/" and then "/index.html".
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  const size_t cut = path.find_first_of("?#");
  if (cut != std::string_view::npos)
    path = path.substr(0, cut);
  if (path.empty() || path == "/")
    path = "/index.html";
  // The page's table holds a few hundred files (one per font subset): a binary search keeps
  // every request to a handful of comparisons.
  const auto it = std::lower_bound(
      table.begin(), table.end(), path,
      [](const EmbeddedAsset& asset, std::string_view wanted) { return asset.path < wanted; });
  // lower_bound gives the first entry not less than the path, which may be another file.
  return it != table.end() && it->path == path ? &*it : nullptr;
}

Result<std::string> read_asset(const EmbeddedAsset& asset) {
  if (asset.encoding == AssetEncoding::identity) {
    if (asset.stored.size() != asset.size)
      return CommandError::message("the embedded file " + std::string(asset.path) + " is damaged");
    return std::string(reinterpret_cast<const char*>(asset.stored.data()), asset.stored.size());
  }
  std::string out(asset.size, '\0');
  size_t decoded = out.size();
  // The buffer has the recorded size, so longer output fails to decode and shorter output fails
  // the size comparison.
  const auto status = BrotliDecoderDecompress(asset.stored.size(), asset.stored.data(), &decoded,
                                              reinterpret_cast<uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size)
    return CommandError::message("the embedded file " + std::string(asset.path) + " is damaged");
  return out;
}

}  // namespace korvale::assets
