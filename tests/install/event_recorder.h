// EventRecorder: an EventSink that keeps every event it is sent, for tests that check what the
// page would see, and lets a test wait for one or act on one as it is sent.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/event_sink.h"

namespace korvale::test {

class EventRecorder final : public EventSink {
 public:
  // Called on the sending thread for every event, after it has been recorded.
  std::function<void(const Json& payload)> on_event;

  void emit(std::string_view event, const Json& payload) override {
    {
      std::lock_guard lock(mutex_);
      names_.emplace_back(event);
      payloads_.push_back(payload);
    }
    changed_.notify_all();
    if (on_event)
      on_event(payload);
  }

  std::vector<Json> payloads() const {
    std::lock_guard lock(mutex_);
    return payloads_;
  }
  std::vector<std::string> names() const {
    std::lock_guard lock(mutex_);
    return names_;
  }
  // The phases in order, each repeated phase once per event.
  std::vector<std::string> phases() const {
    std::vector<std::string> phases;
    for (const Json& payload : payloads())
      phases.push_back(payload["phase"]);
    return phases;
  }

  // Waits until an event satisfies `matches`; false when none does within `limit`.
  bool wait_for(const std::function<bool(const Json&)>& matches,
                std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const Json& payload : payloads_) {
        if (matches(payload))
          return true;
      }
      return false;
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> names_;
  std::vector<Json> payloads_;
};

}  // namespace korvale::test
