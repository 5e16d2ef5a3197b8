// EventStreams: many Server-Sent Events listeners of one korvale-serve, all read by one thread of
// their own, so that a test can hold hundreds open. Each stream keeps the events it received, in
// order. A stream opened stalled is never read and has a small receive buffer, like a page that
// stopped reading; its reset by the server is still noticed.
// Thread-safety: one test thread drives it; the reader thread fills in what arrives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvale::test {

struct SseEvent {
  std::string event;
  std::string data;
};

class EventStreams {
 public:
  EventStreams(int port, std::string token);
  ~EventStreams();
  EventStreams(const EventStreams&) = delete;
  EventStreams& operator=(const EventStreams&) = delete;

  struct Opened {
    int status = 0;                // the answer's status; 0 when the connection failed
    std::optional<size_t> stream;  // the stream's index when it opened (200)
    std::string body;              // the answer's body when it was refused
  };
  // Asks for one more stream and waits for the answer's head (and a refusal's body).
  Opened open(bool stalled = false);

  // Closes our end of a stream, as a page that went away.
  void close(size_t stream);

  // The events a stream received so far, comment lines left out.
  std::vector<SseEvent> events(size_t stream) const;
  // True once the server ended the stream: the end of data, or a reset.
  bool ended(size_t stream) const;
  // True once the server reset the stream (rather than ending it in order).
  bool reset(size_t stream) const;

  // Waits until `done()` holds, checking again whenever something arrives; false after `limit`.
  bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) const;

 private:
  struct Stream;

  void read_loop();

  const int port_;
  const std::string token_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::unique_ptr<Stream>> streams_;
  bool stopping_ = false;
  std::thread reader_;
};

}  // namespace korvale::test
