// EventHub: the EventSink of the loopback bridge. It serves every Server-Sent Events stream from
// one writer thread, so listeners cost no thread of their own and none of the call workers: a
// connection handed over by attach() receives its response head and then every event emitted
// from then on, in the order emit() was called.
// Each stream has a bounded queue of unsent bytes. A listener that stops reading fills it and its
// stream is reset; emit() never waits for a socket, so other streams and calls go on unslowed. A
// listener that went away is noticed when its end of the connection reads closed (at once on a
// local connection) or a write fails; a comment line every `keep_alive` keeps idle streams
// written to.
// Thread-safety: every member may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/loopback/socket_io.h"
#include "runtime/event_sink.h"

namespace korvale::bridge {

struct EventHubLimits {
  size_t max_streams = 256;
  // Bytes a stream may hold that its listener has not taken yet: in the hub's queue, and in the
  // system's send buffer (which would otherwise grow to megabytes for each stalled listener).
  size_t queue_bytes = 256 * 1024;
  int send_buffer_bytes = 64 * 1024;
  std::chrono::milliseconds keep_alive{10'000};
};

class EventHub final : public EventSink {
 public:
  // A place held for one more stream until attach() uses it; given back when dropped unused.
  class Reservation {
   public:
    Reservation(Reservation&& other) noexcept : hub_(std::exchange(other.hub_, nullptr)) {}
    Reservation& operator=(Reservation&&) = delete;
    ~Reservation();

   private:
    friend class EventHub;
    explicit Reservation(EventHub* hub) : hub_(hub) {}
    EventHub* hub_;
  };

  explicit EventHub(EventHubLimits limits = {});
  ~EventHub() override;
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  void emit(std::string_view event, const Json& payload) override;

  // A place for one more stream; nothing when `max_streams` streams are open or held, or the hub
  // is closed.
  std::optional<Reservation> reserve();
  // Serves the connected `socket` as a stream from now on: sends `head`, then every event. Owns
  // the socket from here on.
  void attach(Reservation reservation, Socket socket, std::string head);
  // Streams attached and not yet ended.
  size_t open_streams() const;
  const EventHubLimits& limits() const { return limits_; }

  // Ends every stream, refuses new ones and stops the writer; emit() does nothing from then on.
  void close();

 private:
  struct Stream;

  void wake();
  // The writer thread's work; the functions below it run on that thread only.
  void write_loop();
  // Moves what emit() queued to the streams' send buffers. REQUIRES: mutex_ held.
  std::vector<Stream*> take_queued();
  static void send_unsent(Stream& stream);
  // Closes and forgets the streams that ended or overflowed; answers the others.
  std::vector<Stream*> remove_ended();
  void close_all();

  const EventHubLimits limits_;
  std::optional<SocketPair> wake_pair_;
  std::atomic<bool> wake_pending_{false};

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Stream>> streams_;  // removed only by the writer thread
  size_t reserved_ = 0;
  bool closed_ = false;

  std::mutex join_mutex_;
  std::thread writer_;
};

}  // namespace korvale::bridge
