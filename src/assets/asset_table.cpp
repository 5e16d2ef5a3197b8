#include "assets/asset_table.h"

#include <brotli/decode.h>

namespace korvale::assets {

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  const size_t cut = path.find_first_of("?#");
  if (cut != std::string_view::npos)
    path = path.substr(0, cut);
  if (path.empty() || path == "/")
    path = "/index.html";
  for (const EmbeddedAsset& asset : table) {
    if (asset.path == path)
      return &asset;
  }
  return nullptr;
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  size_t decoded = out.size();
  const auto status = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(),
                                              &decoded, reinterpret_cast<uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size)
    return CommandError::message("the embedded file " + std::string(asset.path) + " is damaged");
  return out;
}

}  // namespace korvale::assets
