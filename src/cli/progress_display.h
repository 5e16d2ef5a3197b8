// ProgressDisplay: shows the install progress events ("plugin:install-progress") as the command
// line's user sees them: on a terminal one bar redrawn in place (bytes, rate, time left); on a
// file or pipe plain lines, at most one a second; or nothing at all.
// Thread-safety: every member may be called from any thread; drawing is serialised.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "runtime/event_sink.h"

namespace korvale::cli {

class ProgressDisplay final : public EventSink {
 public:
  enum class Style { kNone, kBar, kLines };
  using Clock = std::chrono::steady_clock;

  ProgressDisplay(std::FILE* stream, Style style) : stream_(stream), style_(style) {}

  // Draws an install progress event; other events are ignored.
  void emit(std::string_view event, const Json& payload) override;

  // Starts the progress of one package, shown under `label`. With `local_file` the phase in which
  // the package is taken in reads "reading" rather than "downloading".
  void begin(std::string label, bool local_file);

  // Draws one step: `phase` ("downloading", "verifying", "installing", "done", "cancelled"),
  // bytes taken in so far and the announced total.
  void show(std::string_view phase, std::uint64_t done, std::optional<std::uint64_t> total);

  // Takes the bar off the screen so that the next line starts clean.
  void clear();

 private:
  struct Sample {
    Clock::time_point at;
    std::uint64_t bytes;
  };

  std::string describe(std::string_view phase, std::uint64_t done,
                       std::optional<std::uint64_t> total) const;
  std::string bar_line(std::string_view phase, std::uint64_t done,
                       std::optional<std::uint64_t> total) const;
  // Bytes a second over the last few seconds, once there is enough to tell.
  std::optional<double> rate() const;
  std::optional<std::chrono::seconds> time_left(std::uint64_t done,
                                                std::optional<std::uint64_t> total) const;
  void draw_bar(const std::string& line);
  void clear_locked();

  std::FILE* stream_;
  Style style_;
  std::mutex mutex_;
  std::string label_;
  bool local_file_ = false;
  std::string last_phase_;
  std::deque<Sample> samples_;  // the download's recent progress, for its rate
  std::optional<Clock::time_point> last_drawn_;
  size_t drawn_width_ = 0;  // characters of the bar on screen
};

}  // namespace korvale::cli
