// The package's SHA-256 taken on a thread of its own must be the digest of every byte handed over,
// in order, whatever the pieces: many small ones, and ones larger than what may wait at a time.
#include <gtest/gtest.h>

#include <string>

#include "install/sha256_thread.h"
#include "install/zip_builder.h"

namespace korvale {
namespace {

TEST(Sha256Thread, DigestsEveryPieceInOrder) {
  const std::string bytes = test::incompressible_bytes(5 * 1024 * 1024 + 17, 11);
  const size_t piece_sizes[] = {1000, 64 * 1024, 3 * 1024 * 1024};
  for (const size_t piece : piece_sizes) {
    SCOPED_TRACE(piece);
    Sha256Thread digest;
    for (size_t at = 0; at < bytes.size(); at += piece)
      digest.update(std::string_view(bytes).substr(at, piece));
    EXPECT_EQ(digest.hex_digest(), test::sha256_hex(bytes));
  }
  Sha256Thread nothing;
  EXPECT_EQ(nothing.hex_digest(), test::sha256_hex(""));
}

}  // namespace
}  // namespace korvale
