// Room on a volume for what an install writes: the space free to this user on the volume of a
// folder, less a margin that is always kept free so that the system and other programs go on
// working. A package, small as it may be, never fills the disk.
// Thread-safety: stateless; every call asks the file system afresh.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace korvale {

// What every install leaves free on a volume.
inline constexpr std::uint64_t kKeptFree = std::uint64_t{64} << 20;

// The space free to this user on the volume of `folder` (which must exist). Fails with the
// system's io text when it cannot be read.
Result<std::uint64_t> free_space(const std::filesystem::path& folder);

// What may still be written where `free` bytes are free: all but kKeptFree, or nothing.
constexpr std::uint64_t usable_space(std::uint64_t free) {
  return free > kKeptFree ? free - kKeptFree : 0;
}

// The io error for `bytes` that do not fit where `free` bytes are free on the volume of `folder`,
// such as "io: the package unpacks to 4 TiB, more than the 70 GiB free on the volume of /x allows
// (64 MiB are kept free)"; `what` is the start of that text.
CommandError no_room(std::string_view what, std::uint64_t bytes, std::uint64_t free,
                     const std::filesystem::path& folder);

// Succeeds when `bytes` fit the usable space on the volume of `folder`; otherwise fails with
// no_room(), or with the system's io text when the space cannot be read.
Result<void> check_room(std::string_view what, std::uint64_t bytes,
                        const std::filesystem::path& folder);

}  // namespace korvale
