/*
 * Serves one socket as a cpp-httplib stream under byte limits and deadlines. For each request
 * wait_for_request() puts the connection on the watch, start_request() sets the head's limit and
 * deadline, and allow_body() replaces them with the body's. read() spends the current limit while
 * filling from a small buffer, whose leftover bytes carry over into the next request. The
 * destructor closes the socket, lingering when the request was refused, unless take_handover() has
 * given it away.
 */
#include "bridge/loopback/connection.h"

#include <algorithm>
#include <cstring>

namespace korvale::bridge {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// How long a refused request's peer may go on sending before the connection is closed anyway.
constexpr milliseconds kLinger{2000};
// Waits for a request in slices this long, to notice the server stopping.
constexpr milliseconds kStopCheck{100};

thread_local Connection* current_connection = nullptr;

bool wait_for(Socket socket, bool to_write, milliseconds timeout) {
  PollItem item{socket, to_write};
  if (!poll_sockets({&item, 1}, timeout))
    return false;
  // A failed socket counts as ready: the caller goes on to read or write and meets the error
  // there.
  return item.failed || (to_write ? item.writable : item.readable);
}

}  // namespace

Connection::Connection(Socket socket, Timeouts timeouts, HeadWatch& watch)
    : socket_(socket),
      timeouts_(timeouts),
      watch_(watch),
      client_(peer_endpoint(socket).address),
      previous_(current_connection) {
  current_connection = this;
}

Connection::~Connection() {
  // Puts back what the constructor found, so connections nested on one thread must end in reverse
  // order.
  current_connection = previous_;
  // Before the socket closes: the watch may cut a watched connection's socket at any time.
  watch_.leave(*this);
  if (!owned_)
    return;
  if (closing()) {
    close_lingering();
  } else {
    close_gracefully(socket_);
  }
}

Connection* Connection::current() {
  return current_connection;
}

void Connection::cut() {
  // Raised before the shutdown, so that a wait woken by it finds the flag set.
  cut_ = true;
  shutdown_receiving(socket_);  // wakes a wait on the socket at once where the system does so
}

bool Connection::wait_for_request(milliseconds timeout, const std::function<bool()>& stopping) {
  watch_.enter(*this, client_);
  // Bytes of the next request may have arrived with the last one; polling the socket would not
  // show them.
  if (position_ < filled_)
    return true;
  const auto deadline = steady_clock::now() + timeout;
  while (!stopping() && !cut_) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left <= milliseconds(0))
      return false;
    if (wait_for(socket_, false, std::min(left, kStopCheck)))
      return true;
  }
  return false;
}

void Connection::start_request(size_t head_limit) {
  read_limit_ = head_limit;
  limit_reached_ = false;
  closing_ = false;
  read_deadline_ = steady_clock::now() + kHeadTime;
}

void Connection::allow_body(size_t body_limit) {
  read_limit_ = body_limit;
  // The limit is zero already, so with no body expected any further read is refused.
  if (body_limit == 0)
    return body_read();
  read_deadline_ = steady_clock::now() + kBodyTime;
}

void Connection::body_read() {
  read_deadline_.reset();
  watch_.leave(*this);
}

void Connection::hand_over(EventHub::Reservation reservation, std::string head) {
  handover_.emplace(Handover{std::move(reservation), std::move(head)});
}

std::optional<std::pair<Connection::Handover, Socket>> Connection::take_handover() {
  if (!handover_)
    return std::nullopt;
  // Off the watch before ownership passes, so that a cut cannot shut down a socket the hub is
  // using.
  watch_.leave(*this);
  owned_ = false;
  std::pair<Handover, Socket> taken{std::move(*handover_), socket_};
  // Moving the value out leaves the optional engaged, so it is emptied by hand.
  handover_.reset();
  return taken;
}

bool Connection::is_readable() const {
  return position_ < filled_ || (!cut_ && wait_for(socket_, false, timeouts_.read));
}

bool Connection::wait_readable() {
  // The earlier of the two times wins: with a read time-out of 5 s and 2 s left for the head, the
  // wait lasts 2 s. The time-out starts afresh with each wait, while the request's deadline stays
  // put.
  const auto deadline = read_deadline_
                            ? std::min(*read_deadline_, steady_clock::now() + timeouts_.read)
                            : steady_clock::now() + timeouts_.read;
  while (!cut_) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left <= milliseconds(0))
      return false;
    // In slices while watched, to notice a cut where the system does not wake the wait.
    if (wait_for(socket_, false, read_deadline_ ? std::min(left, kStopCheck) : left))
      return !cut_;
  }
  return false;
}

bool Connection::is_writable() const {
  return wait_for(socket_, true, timeouts_.write);
}

ssize_t Connection::read(char* ptr, size_t size) {
  // A limit of 100 lets 100 bytes through and fails the read after them. The flag also makes
  // closing() true, so the connection ends after the answer.
  if (read_limit_ == 0) {
    limit_reached_ = true;
    return -1;
  }
  if (position_ == filled_) {
    if (!wait_readable())
      return -1;
    const IoResult got = receive_some(socket_, buffer_, sizeof buffer_);
    if (got.status == IoStatus::kClosed)
      return 0;
    if (got.status != IoStatus::kDone)
      return -1;
    filled_ = got.bytes;
    position_ = 0;
  }
  // With 1500 bytes buffered, 1000 left of the limit and room for 4000, 1000 are taken and 500
  // stay in the buffer.
  const size_t taken = std::min({size, filled_ - position_, read_limit_});
  std::memcpy(ptr, buffer_ + position_, taken);
  position_ += taken;
  read_limit_ -= taken;
  return static_cast<ssize_t>(taken);
}

ssize_t Connection::write(const char* ptr, size_t size) {
  // Claims success so that cpp-httplib finishes its answer normally, while nothing reaches the
  // socket ahead of the stream's own head.
  if (handover_)
    return static_cast<ssize_t>(size);
  if (!wait_for(socket_, true, timeouts_.write))
    return -1;
  const IoResult put = send_some(socket_, ptr, size);
  if (put.status != IoStatus::kDone)
    return -1;
  return static_cast<ssize_t>(put.bytes);
}

void Connection::get_remote_ip_and_port(std::string& ip, int& port) const {
  Endpoint far_end = peer_endpoint(socket_);
  ip = std::move(far_end.address);
  port = far_end.port;
}

void Connection::get_local_ip_and_port(std::string& ip, int& port) const {
  Endpoint own_end = local_endpoint(socket_);
  ip = std::move(own_end.address);
  port = own_end.port;
}

void Connection::close_lingering() {
  shutdown_sending(socket_);
  // Fixed once for the whole loop, so a peer that keeps sending cannot extend it.
  const auto deadline = steady_clock::now() + kLinger;
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left <= milliseconds(0) || !wait_for(socket_, false, left))
      break;
    const IoResult got = receive_some(socket_, buffer_, sizeof buffer_);
    if (got.status != IoStatus::kDone && got.status != IoStatus::kWouldBlock)
      break;
  }
  close_gracefully(socket_);
}

}  // namespace korvale::bridge
