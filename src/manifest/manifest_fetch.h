// Downloading the catalogue from the download server.
// Thread-safety: fetch_manifest() may run on any thread; calls share nothing.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "manifest/manifest.h"

namespace korvale {

// The User-Agent of every catalogue request: a literal of this release.
inline constexpr const char* kCatalogueUserAgent = "KorvaleLauncher/0.3.13";

// The largest catalogue accepted: room for thousands of entries, while a hostile or broken
// server cannot make the launcher hold gigabytes.
inline constexpr std::uint64_t kCatalogueLimit = std::uint64_t{8} << 20;

// Downloads `url` afresh (no cache, no retry) and reads it as a catalogue. Every failure is an
// http error: the client's own texts for address, transport and status failures (a body over
// kCatalogueLimit included), and "error decoding response body" for a body that is not a valid
// catalogue (an empty one included).
Result<Manifest> fetch_manifest(const std::string& url);

}  // namespace korvale
