/*
 * Turns install progress events into a bar or plain lines on one stream. emit() filters and
 * unpacks an event, show() records a sample and decides whether enough time has passed to draw,
 * and bar_line() or describe() words the step from the rate and the time left. begin() resets the
 * state for the next package. The public entry points that touch changing state take mutex_; the
 * private helpers expect it to be held already, as the mutex is not recursive.
 */
#include "cli/progress_display.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "cli/byte_display.h"
#include "cli/terminal.h"
#include "common/text.h"
#include "install/install_pipeline.h"

namespace korvale::cli {
namespace {

using namespace std::chrono_literals;

// The rate is taken over the last few seconds, so that it follows a changing link.
constexpr auto kRateWindow = 3s;
constexpr auto kLineInterval = 1s;
constexpr auto kBarInterval = 100ms;
constexpr int kDefaultColumns = 80;

// A field that is missing or not stored as an unsigned number counts as 0, so an odd payload
// cannot throw here.
std::uint64_t number_field(const Json& payload, std::string_view key) {
  const auto it = payload.find(key);
  return it != payload.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

// A total of 0 is treated as unknown, which also keeps it from becoming the divisor of the
// percentage.
std::optional<std::uint64_t> total_field(const Json& payload) {
  const auto it = payload.find("bytesTotal");
  if (it == payload.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() == 0)
    return std::nullopt;
  return it->get<std::uint64_t>();
}

bool is_taking_in(std::string_view phase) {
  return phase == "downloading";
}

}  // namespace

void ProgressDisplay::emit(std::string_view event, const Json& payload) {
  if (event != kInstallProgressEvent || !payload.is_object())
    return;
  const auto phase = payload.find("phase");
  if (phase == payload.end() || !phase->is_string())
    return;
  show(phase->get_ref<const std::string&>(), number_field(payload, "bytesDone"),
       total_field(payload));
}

void ProgressDisplay::begin(std::string label, bool local_file) {
  std::lock_guard lock(mutex_);
  // Wipes the previous package's bar first, while drawn_width_ still tells how wide it is.
  clear_locked();
  label_ = printable_text(label);
  local_file_ = local_file;
  last_phase_.clear();
  samples_.clear();
  // Lines start a second in, so a quick install shows none; the bar shows at once.
  if (style_ == Style::kLines)
    last_drawn_ = Clock::now();
  else
    last_drawn_.reset();
}

void ProgressDisplay::show(std::string_view phase, std::uint64_t done,
                           std::optional<std::uint64_t> total) {
  if (style_ == Style::kNone)
    return;
  std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  const bool new_phase = phase != last_phase_;
  last_phase_ = phase;
  if (is_taking_in(phase)) {
    // Byte counts in samples_ must not fall: rate() subtracts them unsigned, and a drop would wrap
    // round to an enormous rate.
    if (!samples_.empty() && done < samples_.back().bytes)
      samples_.clear();  // a download that started over
    samples_.push_back({now, done});
    // Two samples are kept however old they are, so slow updates still give a rate. With samples
    // at 0, 2 and 4 s the first is dropped; with only 0 and 10 s both stay.
    while (samples_.size() > 2 && now - samples_.front().at > kRateWindow)
      samples_.pop_front();
  }
  // A finished package leaves no bar behind, and in line style these two phases print nothing.
  if (phase == "done" || phase == "cancelled") {
    clear_locked();
    return;
  }
  if (style_ == Style::kBar) {
    const bool complete = total && done >= *total;
    // A new phase or a full count is drawn without waiting; otherwise the bar could stand still
    // just short of 100%.
    if (new_phase || complete || !last_drawn_ || now - *last_drawn_ >= kBarInterval) {
      draw_bar(bar_line(phase, done, total));
      last_drawn_ = now;
    }
    return;
  }
  // A new phase gets no exception here, so a phase shorter than the interval may never be printed.
  if (!last_drawn_ || now - *last_drawn_ >= kLineInterval) {
    fmt::print(stream_, "{}: {}\n", label_, describe(phase, done, total));
    std::fflush(stream_);
    last_drawn_ = now;
  }
}

void ProgressDisplay::clear() {
  std::lock_guard lock(mutex_);
  clear_locked();
}

std::optional<double> ProgressDisplay::rate() const {
  if (samples_.size() < 2)
    return std::nullopt;
  const std::chrono::duration<double> span = samples_.back().at - samples_.front().at;
  // Over a very short span one block distorts the rate: 64 KB in 10 ms would read as 6.4 MB/s.
  if (span.count() < 0.2)
    return std::nullopt;
  return static_cast<double>(samples_.back().bytes - samples_.front().bytes) / span.count();
}

std::optional<std::chrono::seconds> ProgressDisplay::time_left(
    std::uint64_t done, std::optional<std::uint64_t> total) const {
  const auto per_second = rate();
  // A stalled download has rate 0 and would divide by zero, and a count past the total would wrap
  // in the subtraction below.
  if (!per_second || *per_second <= 0 || !total || done >= *total)
    return std::nullopt;
  // Rounded up so that unfinished work never shows 0 s: 1,000,000 bytes left at 300,000 a second
  // is 3.3, shown as 4.
  const double seconds = std::ceil(static_cast<double>(*total - done) / *per_second);
  return std::chrono::seconds(static_cast<long long>(seconds));
}

// "downloading 1.2 MB / 4.0 MB (30%), 350 KB/s, 8 s left"
std::string ProgressDisplay::describe(std::string_view phase, std::uint64_t done,
                                      std::optional<std::uint64_t> total) const {
  if (!is_taking_in(phase))
    return std::string(phase);
  std::string text =
      fmt::format("{} {}", local_file_ ? "reading" : "downloading", format_bytes(done));
  if (total)
    text += fmt::format(" / {} ({}%)", format_bytes(*total),
                        std::min<std::uint64_t>(100, done * 100 / *total));
  if (const auto per_second = rate())
    text += ", " + format_rate(*per_second);
  if (const auto left = time_left(done, total))
    text += fmt::format(", {} left", format_duration(*left));
  return text;
}

// "com.x  [########............]  30%  1.2 MB / 4.0 MB  350 KB/s  8 s left"
std::string ProgressDisplay::bar_line(std::string_view phase, std::uint64_t done,
                                      std::optional<std::uint64_t> total) const {
  if (!is_taking_in(phase))
    return fmt::format("{}  {}", label_, phase);
  std::string details = format_bytes(done);
  if (total)
    details += " / " + format_bytes(*total);
  if (const auto per_second = rate())
    details += "  " + format_rate(*per_second);
  if (const auto left = time_left(done, total))
    details += "  " + format_duration(*left) + " left";
  if (!total)
    return fmt::format("{}  {}  {}", label_, local_file_ ? "reading" : "downloading", details);

  const std::uint64_t percent = std::min<std::uint64_t>(100, done * 100 / *total);
  const int columns = terminal_columns(stream_).value_or(kDefaultColumns);
  // The brackets, percentage and spacing take 11 columns, within the 14 allowed. A 5-character
  // label and 35 of details make 54; on 80 columns the bar gets 80 - 54 - 1 = 25 cells, and at 30%
  // 7 of them are filled (7.5 cut down). Staying inside the row matters because "\r" returns only
  // to the start of the current row.
  const int fixed = static_cast<int>(label_.size() + details.size()) + 14;
  const int width = std::clamp(columns - fixed - 1, 10, 40);
  const int filled =
      static_cast<int>(static_cast<std::uint64_t>(width) * std::min(done, *total) / *total);
  return fmt::format("{}  [{}{}] {:>3}%  {}", label_, std::string(filled, '#'),
                     std::string(width - filled, '.'), percent, details);
}

// drawn_width_ records the line without its padding: after 76 characters, a line of 60 is followed
// by 16 spaces and the width becomes 60.
void ProgressDisplay::draw_bar(const std::string& line) {
  // Spaces wipe what a longer line left, so no terminal control sequence is needed.
  const size_t pad = drawn_width_ > line.size() ? drawn_width_ - line.size() : 0;
  fmt::print(stream_, "\r{}{}", line, std::string(pad, ' '));
  std::fflush(stream_);
  drawn_width_ = line.size();
}

// Does nothing when no bar is on screen, so it can be called before any output. The closing "\r"
// leaves the cursor at the start of the emptied row.
void ProgressDisplay::clear_locked() {
  if (style_ != Style::kBar || drawn_width_ == 0)
    return;
  fmt::print(stream_, "\r{}\r", std::string(drawn_width_, ' '));
  std::fflush(stream_);
  drawn_width_ = 0;
}

}  // namespace korvale::cli
