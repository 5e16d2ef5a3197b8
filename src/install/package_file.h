// A package taken from a file of this machine instead of a download. Its bytes reach the same
// receiver a download's body does, so a local package takes the install's one path: the same
// package file in the downloads folder, digest check, cancellation, unpack and swap.
// Thread-safety: stateless; the receiver is used on the calling thread only.
#pragma once

#include <cstddef>
#include <filesystem>

#include "common/result.h"
#include "net/http_client.h"

namespace korvale {

// Hands the whole content of `file` to `receiver`: on_head() with the file's size, then one
// on_chunk() per `chunk_size` bytes read. Fails with an io error when the file cannot be opened
// or read (a folder included); an error from the receiver stops the reading and is returned as
// it is, so a cancellation stays one.
Result<void> read_package_file(const std::filesystem::path& file, net::StreamReceiver& receiver,
                               size_t chunk_size);

// The bundle id the package `package` declares: the ExtensionBundleId of the CEP manifest it
// unpacks to CSXS/manifest.xml (by the unpack's entry-name rules; of several such entries the
// last, as the unpack leaves that one in place). Fails as an unpack does when the archive cannot
// be read, and with a plain message when it holds no such manifest or the manifest names no id.
Result<std::string> read_package_bundle_id(const std::filesystem::path& package);

}  // namespace korvale
