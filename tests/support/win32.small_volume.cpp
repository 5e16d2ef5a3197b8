/*
 * Makes no volume: it only keeps the folder and a fixed reason, ignoring the number passed.
 */
#include "support/small_volume.h"

namespace korvale::test {

SmallVolume::SmallVolume(const std::filesystem::path& folder, std::uint64_t)
    : folder_(folder), why_not_("Wine offers no way to make a small volume of its own") {}

SmallVolume::~SmallVolume() = default;

}  // namespace korvale::test
