// How the command line writes sizes, rates and durations: sizes as the page shows them (B below
// 1 KiB, whole KB below 1 MiB, MB with one decimal), so one package reads the same everywhere.
// Thread-safety: pure functions.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace korvale::cli {

// "0 B", "1023 B", "1 KB", "1024 KB", "1.0 MB", "10.5 MB": rounded to the nearest, halves upward,
// the unit chosen before rounding.
std::string format_bytes(std::uint64_t bytes);

// A transfer rate: the byte display of the bytes per second followed by "/s".
std::string format_rate(double bytes_per_second);

// A duration rounded up to whole seconds: "7 s", "2 min 05 s", "1 h 02 min".
std::string format_duration(std::chrono::seconds duration);

}  // namespace korvale::cli
