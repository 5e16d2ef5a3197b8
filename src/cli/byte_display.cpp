/*
 * Formats byte counts, rates and durations as short text; rates go through the same unit choice
 * and rounding as sizes.
 */
#include "cli/byte_display.h"

#include <cmath>

#include <fmt/format.h>

namespace korvale::cli {
namespace {

constexpr std::uint64_t kKib = 1024;
constexpr std::uint64_t kMib = 1024 * 1024;

// n / unit rounded to the nearest integer, halves upward, in whole numbers only.
std::uint64_t rounded_ratio(std::uint64_t n, std::uint64_t unit) {
  // Doubling both sides keeps the half exact: 1536 over 1024 gives (3072 + 1024) / 2048 = 2.
  return (2 * n + unit) / (2 * unit);
}

}  // namespace

std::string format_bytes(std::uint64_t bytes) {
  if (bytes < kKib)
    return fmt::format("{} B", bytes);
  if (bytes < kMib)
    return fmt::format("{} KB", rounded_ratio(bytes, kKib));
  // Counted in tenths so that the decimal comes from whole numbers: 11010048 bytes give 105, shown
  // as 10.5.
  const std::uint64_t tenths = rounded_ratio(bytes * 10, kMib);
  return fmt::format("{}.{} MB", tenths / 10, tenths % 10);
}

std::string format_rate(double bytes_per_second) {
  // NaN, infinity and rates of zero or less show as 0 B/s.
  const double whole =
      std::isfinite(bytes_per_second) && bytes_per_second > 0 ? std::round(bytes_per_second) : 0.0;
  return format_bytes(static_cast<std::uint64_t>(whole)) + "/s";
}

std::string format_duration(std::chrono::seconds duration) {
  const long long total = duration.count() < 0 ? 0 : duration.count();
  if (total < 60)
    return fmt::format("{} s", total);
  if (total < 3600)
    return fmt::format("{} min {:02} s", total / 60, total % 60);
  return fmt::format("{} h {:02} min", total / 3600, (total % 3600) / 60);
}

}  // namespace korvale::cli
