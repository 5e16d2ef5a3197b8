/*
 * Opens event-stream connections to a server on the loopback address and reads them all from one
 * background thread. open() connects, sends the request and reads the response head on the calling
 * thread, then hands the socket over by adding a Stream to streams_. From there read_loop() polls
 * it, cuts the bytes into events and notes how the connection ended. mutex_ guards the list and
 * the streams in it, and changed_ wakes wait_until() after a pass that saw activity. Streams stay
 * in the list until destruction, so an index remains valid after close().
 */
#include "support/event_streams.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace korvale::test {
namespace {

// Big enough to be refused by the first full one, small enough that the server's queue for the
// stream fills after a few hundred kilobytes.
constexpr int kStalledReceiveBuffer = 4096;
// Applies to each blocking receive, not to the whole answer. The reader thread is unaffected
// because it receives without blocking.
constexpr std::chrono::seconds kAnswerLimit{30};

int connect_loopback(int port, bool stalled) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  // The size must be set before connecting, because TCP settles its window scaling during the
  // handshake.
  if (stalled) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kStalledReceiveBuffer, sizeof kStalledReceiveBuffer);
  }
  const timeval limit{kAnswerLimit.count(), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, const std::string& data) {
  for (size_t sent = 0; sent < data.size();) {
    // send() may accept only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error return instead of a SIGPIPE that would end the test program.
    const ssize_t put = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (put <= 0)
      return false;
    sent += static_cast<size_t>(put);
  }
  return true;
}

// Reads until `received` holds `size` bytes or the connection ends.
void receive_up_to(int fd, std::string& received, size_t size) {
  char buffer[4096];
  while (received.size() < size) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0)
      return;
    received.append(buffer, static_cast<size_t>(got));
  }
}

// Returns 0 when the header is absent, which makes receive_up_to() return without reading. strtoul
// stops at the carriage return after the digits.
size_t content_length(const std::string& head) {
  const std::string name = "\r\nContent-Length: ";
  const size_t at = head.find(name);
  return at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + name.size(), nullptr, 10);
}

}  // namespace

struct EventStreams::Stream {
  int fd = -1;
  bool stalled = false;
  std::string pending;  // received text not yet forming a whole message
  std::vector<SseEvent> events;
  bool ended = false;
  bool reset = false;

  // Messages end at a blank line and may arrive in pieces. After "event: a\nda" nothing is
  // complete and the text stays in pending; "ta: 1\n\n" then completes one event with name "a" and
  // data "1".
  void take(const char* data, size_t size) {
    pending.append(data, size);
    for (size_t end; (end = pending.find("\n\n")) != std::string::npos;) {
      SseEvent event;
      bool any = false;
      size_t line_start = 0;
      while (line_start < end) {
        size_t line_end = pending.find('\n', line_start);
        if (line_end > end)
          line_end = end;
        const std::string_view line(pending.data() + line_start, line_end - line_start);
        if (line.starts_with("event: ")) {
          event.event = line.substr(7);
          any = true;
        } else if (line.starts_with("data: ")) {
          event.data += line.substr(6);
          any = true;
        }
        line_start = line_end + 1;
      }
      // A block made only of comment lines sets neither field and adds no event.
      if (any)
        events.push_back(std::move(event));
      pending.erase(0, end + 2);
    }
  }
};

// reader_ is the last member declared, so the mutex, the list and the stop flag are ready before
// the thread starts using them.
EventStreams::EventStreams(int port, std::string token)
    : port_(port), token_(std::move(token)), reader_([this] { read_loop(); }) {}

EventStreams::~EventStreams() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Joined without holding mutex_, which the reader needs in order to see the flag. The sockets
  // are closed only afterwards, when nothing polls them any more.
  reader_.join();
  for (const auto& stream : streams_) {
    if (stream->fd >= 0)
      ::close(stream->fd);
  }
}

EventStreams::Opened EventStreams::open(bool stalled) {
  const int fd = connect_loopback(port_, stalled);
  if (fd < 0)
    return {};
  const std::string request = "GET /ipc/events?token=" + token_ +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                              "\r\nAccept: text/event-stream\r\n\r\n";
  std::string received;
  size_t head_end = std::string::npos;
  char buffer[4096];
  const bool sent = send_all(fd, request);
  while (sent && head_end == std::string::npos) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0)
      break;
    received.append(buffer, static_cast<size_t>(got));
    head_end = received.find("\r\n\r\n");
  }
  if (head_end == std::string::npos || !received.starts_with("HTTP/1.1 ")) {
    ::close(fd);
    return {};
  }
  // The status begins after the nine characters of "HTTP/1.1 ", so "HTTP/1.1 503 Busy" gives 503.
  Opened opened{std::atoi(received.c_str() + 9), std::nullopt, {}};
  const std::string head = received.substr(0, head_end + 4);
  std::string rest = received.substr(head_end + 4);
  if (opened.status != 200) {
    receive_up_to(fd, rest, content_length(head));
    ::close(fd);
    opened.body = std::move(rest);
    return opened;
  }
  auto stream = std::make_unique<Stream>();
  stream->fd = fd;
  stream->stalled = stalled;
  // Events can arrive in the same read as the head. They are taken before the reader can see the
  // stream, which keeps them first in order.
  stream->take(rest.data(), rest.size());
  std::lock_guard lock(mutex_);
  opened.stream = streams_.size();
  streams_.push_back(std::move(stream));
  return opened;
}

void EventStreams::close(size_t stream) {
  std::lock_guard lock(mutex_);
  Stream& closing = *streams_.at(stream);
  if (closing.fd >= 0) {
    ::close(closing.fd);
    closing.fd = -1;
  }
}

std::vector<SseEvent> EventStreams::events(size_t stream) const {
  std::lock_guard lock(mutex_);
  return streams_.at(stream)->events;
}

bool EventStreams::ended(size_t stream) const {
  std::lock_guard lock(mutex_);
  return streams_.at(stream)->ended;
}

bool EventStreams::reset(size_t stream) const {
  std::lock_guard lock(mutex_);
  return streams_.at(stream)->reset;
}

// done() runs without mutex_ held, so it may call events(), ended() or reset(), which lock it. A
// notification that falls between the check and the wait is missed, but the 50 ms limit then
// forces another check. The condition is tested at least once, even with a limit of zero.
bool EventStreams::wait_until(const std::function<bool()>& done, std::chrono::seconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(50));
  }
  return true;
}

void EventStreams::read_loop() {
  std::vector<pollfd> polled;
  // Runs parallel to polled, index for index. The pointers outlive the lock because each Stream is
  // allocated separately and none is removed while this thread runs.
  std::vector<Stream*> watched;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    polled.clear();
    watched.clear();
    {
      std::lock_guard lock(mutex_);
      if (stopping_)
        return;
      for (const auto& stream : streams_) {
        if (stream->fd < 0 || stream->ended)
          continue;
        // A stalled stream is not read; only its failure (a reset) is watched.
        polled.push_back({stream->fd, static_cast<short>(stream->stalled ? 0 : POLLIN), 0});
        watched.push_back(stream.get());
      }
    }
    // The 20 ms limit is how soon new streams and stopping_ are noticed; with no streams the call
    // is merely a pause.
    if (::poll(polled.data(), polled.size(), 20) <= 0)
      continue;
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < polled.size(); ++i) {
      Stream& stream = *watched[i];
      // close() may have run during the poll, when the lock was not held.
      if (polled[i].revents == 0 || stream.fd < 0)
        continue;
      if (stream.stalled) {
        // poll() reports errors and hang-ups even when no events are asked for. SO_ERROR gives the
        // cause without reading data, which would free room in the receive buffer and end the
        // stall.
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(stream.fd, SOL_SOCKET, SO_ERROR, &error, &size);
        stream.reset = error == ECONNRESET;
        stream.ended = (polled[i].revents & (POLLERR | POLLHUP)) != 0;
        continue;
      }
      for (;;) {
        // Reads until nothing is left. MSG_DONTWAIT matters because the socket itself is blocking,
        // and waiting here would hold mutex_ against the test thread.
        const ssize_t got = ::recv(stream.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got > 0) {
          stream.take(buffer.data(), static_cast<size_t>(got));
          continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
          break;
        // Zero bytes means an orderly end. Other failures also end the stream, but only ECONNRESET
        // marks it as reset.
        stream.ended = true;
        stream.reset = got < 0 && errno == ECONNRESET;
        break;
      }
    }
    changed_.notify_all();
  }
}

}  // namespace korvale::test
