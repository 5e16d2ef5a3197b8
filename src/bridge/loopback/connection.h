// Connection: one client connection of the loopback bridge, served request after request by one
// worker thread, as the stream cpp-httplib reads requests from and writes answers to.
// - Every read counts against a limit: first the request head's, then what the gate allows the
//   body once it has accepted the head, so no peer makes the bridge hold more than that.
// - A request's head must arrive within a few seconds of its first byte, and its body (which only
//   a call with its token may send) within a few seconds of its head; while the connection waits
//   for or reads either, the head watch may cut it to make room for newer ones.
// - A handler may end the connection after its answer (a request refused with its body unread),
//   or hand the connection over to the event hub as a stream, which then writes to it alone.
// Thread-safety: used by the worker thread that serves it; current() is that thread's connection.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <httplib.h>

#include "bridge/loopback/event_hub.h"
#include "bridge/loopback/head_watch.h"
#include "bridge/loopback/socket_io.h"

namespace korvale::bridge {

class Connection final : public httplib::Stream, private HeadWatch::Cuttable {
 public:
  struct Timeouts {
    std::chrono::milliseconds read;
    std::chrono::milliseconds write;
  };
  // What a handed-over connection becomes: a stream with this response head.
  struct Handover {
    EventHub::Reservation reservation;
    std::string head;
  };

  // How long a request head may take from its first byte to its end.
  static constexpr std::chrono::seconds kHeadTime{5};
  // How long a request body may take from the end of its head to its own end.
  static constexpr std::chrono::seconds kBodyTime{10};

  // Serves `socket`, which it owns from now on; the calling thread's current() until destroyed.
  // `watch` watches it whenever it waits for or reads a request head.
  Connection(Socket socket, Timeouts timeouts, HeadWatch& watch);
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The connection the calling thread serves; nothing outside the serving of one.
  static Connection* current();

  // Waits up to `timeout` for the next request; false when none comes, the connection is cut or
  // `stopping()` turns true.
  bool wait_for_request(std::chrono::milliseconds timeout, const std::function<bool()>& stopping);
  // A new request begins: its head may take up to `head_limit` bytes and kHeadTime.
  void start_request(size_t head_limit);
  // The head was read and accepted: the body may take up to `body_limit` bytes and kBodyTime
  // from here, watched as a head is; a request without a body passes 0 and is watched no more.
  void allow_body(size_t body_limit);
  // The body was read (or given up): the connection is watched no more while it is answered.
  void body_read();
  // True once a read was refused because the request went over its limit.
  bool read_limit_reached() const { return limit_reached_; }

  // Ends the connection after the answer being written; what the peer still sends is discarded.
  void close_after_response() { closing_ = true; }
  bool closing() const { return closing_ || limit_reached_; }

  // Makes this connection an event stream once the handler returns: what cpp-httplib writes for
  // the answer is dropped, and the hub sends `head` itself.
  void hand_over(EventHub::Reservation reservation, std::string head);
  // The hand-over asked for, if any, with the socket, which this connection no longer owns.
  std::optional<std::pair<Handover, Socket>> take_handover();

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  Socket socket() const override { return socket_; }

 private:
  void cut() override;
  // Waits until the socket can be read, up to the read time-out, or the head's deadline while a
  // head is read; false on time-out or when the connection was cut.
  bool wait_readable();
  // Lets the peer read the answer and the end of data, discarding its input for a short while
  // so that it is not reset before it has read, then closes.
  void close_lingering();

  Socket socket_;
  bool owned_ = true;
  const Timeouts timeouts_;
  char buffer_[4096];
  size_t filled_ = 0;
  size_t position_ = 0;
  size_t read_limit_ = 0;
  bool limit_reached_ = false;
  bool closing_ = false;
  std::optional<Handover> handover_;
  HeadWatch& watch_;
  const std::string client_;  // the peer's address
  std::atomic<bool> cut_{false};
  // While a head or a body is read: the time by which it must have arrived whole.
  std::optional<std::chrono::steady_clock::time_point> read_deadline_;
  Connection* previous_;
};

}  // namespace korvale::bridge
