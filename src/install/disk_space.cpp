/*
 * Asks the file system for the room on a folder's volume, holds the needed bytes against it less
 * the kept margin, and words the refusal with readable sizes.
 */
#include "install/disk_space.h"

#include <system_error>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/platform.h"

namespace korvale {

Result<std::uint64_t> free_space(const std::filesystem::path& folder) {
  std::error_code error;
  const std::filesystem::space_info space = std::filesystem::space(folder, error);
  if (error)
    return platform::io_error(error);
  // `available` is what an unprivileged process may use, which can be less than the volume's
  // `free`.
  return space.available;
}

// `free` is the full amount before the margin is taken off, since the text states the margin
// separately.
CommandError no_room(std::string_view what, std::uint64_t bytes, std::uint64_t free,
                     const std::filesystem::path& folder) {
  return CommandError::io(fmt::format("{} {}, more than the {} free on the volume of {} allows ({} "
                                      "are kept free)",
                                      what, byte_size_text(bytes), byte_size_text(free),
                                      path_text(folder), byte_size_text(kKeptFree)))
      .with_code("diskFull", {{"needed", byte_size_text(bytes)},
                              {"free", byte_size_text(free)},
                              {"folder", path_text(folder)}});
}

Result<void> check_room(std::string_view what, std::uint64_t bytes,
                        const std::filesystem::path& folder) {
  auto free = free_space(folder);
  if (!free)
    return std::move(free).error();
  // With 100 MiB free, 36 MiB are usable: exactly 36 MiB pass, one byte more is refused.
  if (bytes > usable_space(*free))
    return no_room(what, bytes, *free, folder);
  return {};
}

}  // namespace korvale
