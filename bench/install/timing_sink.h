// What both install benchmarks (the Linux one and the Windows program it runs under Wine) note
// of one install: the number of progress events and when the phases came.
// Thread-safety: one install at a time.
#pragma once

#include <chrono>
#include <string_view>

#include "common/json.h"
#include "runtime/event_sink.h"

namespace korvale::bench {

using Clock = std::chrono::steady_clock;

// The bundle id both benchmarks install the package as.
inline constexpr const char* kBundleId = "com.korvale.bench";

// Counts the events and notes when the last chunk arrived, when "installing" came (the check and
// the swap) and when "done" did.
struct TimingSink final : EventSink {
  void emit(std::string_view, const Json& payload) override {
    ++count;
    const auto now = Clock::now();
    if (payload["phase"] == "downloading")
      last_chunk = now;
    else if (payload["phase"] == "installing")
      installing = now;
    else if (payload["phase"] == "done")
      done = now;
  }
  long count = 0;
  Clock::time_point last_chunk, installing, done;
};

inline double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace korvale::bench
