/*
 * Sends events to the open streams from a single writer thread. emit() formats a message once and
 * queues it per stream under the mutex, then wakes the writer through a socket pair; the writer
 * takes the queues into buffers of its own, sends without holding the mutex and polls the sockets
 * together. A stream comes in by reserve() and then attach(), and goes when it falls too far
 * behind, its connection ends or the hub closes. Streams are removed on the writer thread alone,
 * which is why it may keep plain pointers to them between locks.
 */
#include "bridge/loopback/event_hub.h"

#include <utility>

#include "app/logging.h"

namespace korvale::bridge {
namespace {

using std::chrono::steady_clock;

// A line starting with a colon is a comment in the event stream format, so the listener sees no
// event.
constexpr std::string_view kKeepAlive = ": keep-alive\n\n";
// A drained send buffer larger than this gives its memory back.
constexpr size_t kKeptCapacity = 64 * 1024;

// Event "tick" with payload 1 becomes "event: tick", "data: 1" and the blank line that ends a
// message.
std::string sse_message(std::string_view event, const Json& payload) {
  std::string message = "event: ";
  message.append(event);
  message += "\ndata: ";
  message += json_text(payload);
  message += "\n\n";
  return message;
}

// Reads and discards what is waiting; false once the far end has closed or failed.
bool discard_input(Socket socket) {
  char scratch[4096];
  for (;;) {
    const IoResult got = receive_some(socket, scratch, sizeof scratch);
    if (got.status == IoStatus::kWouldBlock)
      return true;
    if (got.status != IoStatus::kDone)
      return false;
  }
}

}  // namespace

struct EventHub::Stream {
  explicit Stream(Socket connection) : socket(connection) {}

  bool has_unsent() const { return sent < sending.size(); }

  const Socket socket;
  // Guarded by the hub's mutex.
  std::string queued;  // appended by emit(), taken by the writer
  // A copy for emit(), which may not touch the writer's own fields below.
  size_t unsent = 0;   // what the writer held unsent when it last looked
  bool overflowed = false;
  // The writer thread's own.
  std::string sending;
  size_t sent = 0;
  bool ended = false;  // the listener closed its end, or a read or write failed
};

// A reservation that was never attached gives its place back here.
EventHub::Reservation::~Reservation() {
  if (hub_ == nullptr)
    return;
  std::lock_guard lock(hub_->mutex_);
  --hub_->reserved_;
}

EventHub::EventHub(EventHubLimits limits) : limits_(limits), wake_pair_(connected_pair()) {
  if (wake_pair_) {
    writer_ = std::thread([this] { write_loop(); });
  } else {
    logging::logger("korvale::serve")->error("event streams are unavailable: no wake-up socket");
  }
}

EventHub::~EventHub() {
  // Joins the writer first, since it polls and reads the pair closed below.
  close();
  if (wake_pair_) {
    close_gracefully(wake_pair_->first);
    close_gracefully(wake_pair_->second);
  }
}

void EventHub::emit(std::string_view event, const Json& payload) {
  const std::string message = sse_message(event, payload);
  {
    std::lock_guard lock(mutex_);
    if (streams_.empty())
      return;
    for (const auto& stream : streams_) {
      if (stream->overflowed)
        continue;
      // With a limit of 1000, 600 unsent and 300 queued, a message of 200 makes 1100 and overflows
      // the stream. Its queue is freed at once and it takes no more events; the writer removes it
      // on its next round.
      if (stream->unsent + stream->queued.size() + message.size() > limits_.queue_bytes) {
        stream->overflowed = true;
        std::string().swap(stream->queued);
      } else {
        stream->queued += message;
      }
    }
  }
  wake();
}

std::optional<EventHub::Reservation> EventHub::reserve() {
  std::lock_guard lock(mutex_);
  // Places promised but not yet attached count too: with a maximum of 4, three open streams and
  // one reservation refuse the next.
  if (closed_ || !wake_pair_ || streams_.size() + reserved_ >= limits_.max_streams)
    return std::nullopt;
  ++reserved_;
  return Reservation(this);
}

void EventHub::attach(Reservation reservation, Socket socket, std::string head) {
  auto stream = std::make_unique<Stream>(socket);
  // Queued before the stream is listed, so the response head goes out ahead of any event.
  stream->queued = std::move(head);
  const bool usable =
      set_non_blocking(socket) && set_send_buffer(socket, limits_.send_buffer_bytes);
  {
    std::lock_guard lock(mutex_);
    // Disarmed because the count is lowered here; the destructor would lower it a second time.
    // Both changes share one lock with the insertion below, so reserve() never sees the place free
    // in between.
    reservation.hub_ = nullptr;
    --reserved_;
    if (closed_ || !usable) {
      close_gracefully(socket);
      return;
    }
    streams_.push_back(std::move(stream));
  }
  wake();
}

size_t EventHub::open_streams() const {
  std::lock_guard lock(mutex_);
  return streams_.size();
}

void EventHub::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  wake();
  // Lets several callers close at once: one joins, the others wait here and then find nothing to
  // join.
  std::lock_guard joining(join_mutex_);
  if (writer_.joinable())
    writer_.join();
}

void EventHub::wake() {
  // The flag keeps a burst of events to one byte in the pair until the writer has emptied it.
  if (wake_pair_ && !wake_pending_.exchange(true))
    send_some(wake_pair_->second, "!", 1);
}

void EventHub::write_loop() {
  auto next_keep_alive = steady_clock::now() + limits_.keep_alive;
  std::vector<PollItem> polled;
  for (;;) {
    std::vector<Stream*> streams;
    {
      std::lock_guard lock(mutex_);
      if (closed_)
        break;
      streams = take_queued();
    }
    const auto now = steady_clock::now();
    const bool keep_alive_due = now >= next_keep_alive;
    if (keep_alive_due)
      next_keep_alive = now + limits_.keep_alive;
    for (Stream* stream : streams) {
      // assign() overwrites the buffer, so a stream with bytes still unsent is skipped; those
      // bytes are traffic enough.
      if (keep_alive_due && !stream->has_unsent())
        stream->sending.assign(kKeepAlive);
      send_unsent(*stream);
    }
    streams = remove_ended();

    polled.assign(1, PollItem{wake_pair_->first});
    for (const Stream* stream : streams)
      polled.push_back(PollItem{stream->socket, stream->has_unsent()});
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_keep_alive -
                                                                            steady_clock::now());
    poll_sockets(polled, std::max(wait, std::chrono::milliseconds(0)));

    if (polled[0].readable) {
      // Emptied before the flag is lowered: a wake-up that comes after finds the flag down and
      // writes a byte again, and one that came before is taken with the queues below.
      discard_input(wake_pair_->first);
      wake_pending_.store(false);
    }
    for (size_t i = 1; i < polled.size(); ++i) {
      // Entry 0 is the wake-up socket, so entry i belongs to stream i - 1. The mark is acted on by
      // remove_ended() in the next round.
      if ((polled[i].readable || polled[i].failed) && !discard_input(polled[i].socket))
        streams[i - 1]->ended = true;
    }
  }
  close_all();
}

// The caller must hold the mutex. Streams with nothing queued are returned as well, since they may
// have unsent bytes or be due a keep-alive.
std::vector<EventHub::Stream*> EventHub::take_queued() {
  std::vector<Stream*> streams;
  streams.reserve(streams_.size());
  for (const auto& stream : streams_) {
    if (!stream->queued.empty()) {
      if (stream->sent > 0) {
        // With 300 of 1000 bytes sent and 200 queued, the buffer becomes the 700 left plus the
        // 200, and sending starts again from 0.
        stream->sending.erase(0, stream->sent);
        stream->sent = 0;
      }
      if (stream->sending.empty()) {
        stream->sending.swap(stream->queued);
      } else {
        stream->sending += stream->queued;
      }
      stream->queued.clear();
    }
    streams.push_back(stream.get());
  }
  return streams;
}

void EventHub::send_unsent(Stream& stream) {
  while (stream.has_unsent()) {
    const IoResult put = send_some(stream.socket, stream.sending.data() + stream.sent,
                                   stream.sending.size() - stream.sent);
    if (put.status != IoStatus::kDone) {
      // A full send buffer is no failure: the rest waits until the poll finds room.
      stream.ended = put.status != IoStatus::kWouldBlock;
      break;
    }
    stream.sent += put.bytes;
  }
  if (!stream.has_unsent()) {
    if (stream.sending.capacity() > kKeptCapacity) {
      std::string().swap(stream.sending);
    } else {
      stream.sending.clear();
    }
    stream.sent = 0;
  }
}

std::vector<EventHub::Stream*> EventHub::remove_ended() {
  std::lock_guard lock(mutex_);
  std::vector<Stream*> kept;
  kept.reserve(streams_.size());
  std::erase_if(streams_, [&](const std::unique_ptr<Stream>& stream) {
    if (stream->overflowed) {
      logging::logger("korvale::serve")
          ->warn("an event stream fell {} KiB behind; dropping it", limits_.queue_bytes / 1024);
      close_with_reset(stream->socket);
      return true;
    }
    if (stream->ended) {
      close_gracefully(stream->socket);
      return true;
    }
    // Brings emit()'s count up to date after the round's sends, under the mutex it reads it with.
    stream->unsent = stream->sending.size() - stream->sent;
    kept.push_back(stream.get());
    return false;
  });
  return kept;
}

void EventHub::close_all() {
  std::lock_guard lock(mutex_);
  for (const auto& stream : streams_)
    close_gracefully(stream->socket);
  streams_.clear();
}

}  // namespace korvale::bridge
