// The start-up trace: with KORVALE_STARTUP_TRACE=1 in the environment, the program writes one line
// to standard error for each step of its start,
//
//   startup-trace: 412.3 ms window shown
//
// with the time since the system created the process. Without the variable nothing is written
// and each step costs one check of a flag. The lines let a start be placed step by step against
// what the screen shows (bench/startup).
// Thread-safety: may be called from any thread; a line is written with one call.
#pragma once

#include <string_view>

namespace korvale::startup_trace {

inline constexpr const char* kVariable = "KORVALE_STARTUP_TRACE";

// Whether the trace is on (the variable is "1"); read once.
bool enabled();

// Writes the line of `step`, at the time since the process began.
void mark(std::string_view step);

// Writes the line of a step that took place at `unix_millis` (milliseconds since 1970 on the
// system clock), told later by another process: the page's own clock.
void mark_at(double unix_millis, std::string_view step);

// Writes the line of `step` the first time it is called with `step`, and nothing after.
// `step` must be one of a few fixed texts.
void mark_once(std::string_view step);

}  // namespace korvale::startup_trace
