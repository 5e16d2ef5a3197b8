#include "bridge/loopback/loopback_server.h"

#include <charconv>
#include <cstdint>
#include <future>

#include <fmt/format.h>
#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "bridge/loopback/connection.h"
#include "bridge/loopback/document_title.h"
#include "bridge/startup_trace.h"
#include "common/error_json.h"

namespace korvale::bridge {
namespace {

constexpr const char* kJson = "application/json";
constexpr const char* kText = "text/plain";
// Calls wait for their answer on a server thread; a large pool keeps slow installs from blocking
// other calls. Event streams hold none of these threads: the event hub's writer serves them all.
constexpr size_t kServerThreads = 64;
// Room for every event stream to reconnect at once, and calls besides.
constexpr int kListenBacklog = CPPHTTPLIB_LISTEN_BACKLOG;
// What a request may make the bridge read: its head (request line and headers), and once the
// gate has accepted the head, its body. A body sent in chunks may add its chunk lines.
constexpr size_t kMaxHeadBytes = 64 * 1024;
constexpr size_t kMaxBodyBytes = 1024 * 1024;
constexpr size_t kChunkLines = 64 * 1024;
constexpr const char* kBodyTooLong = "payload too large: a request body may hold at most 1 MiB\n";
// An event stream's answer, sent by the event hub; the stream ends when the connection does.
constexpr const char* kStreamHead =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/event-stream\r\n"
    "Cache-Control: no-cache\r\n"
    "Connection: close\r\n"
    "\r\n";

std::chrono::milliseconds duration_of(time_t seconds, time_t microseconds) {
  return std::chrono::milliseconds(seconds * 1000 + microseconds / 1000);
}

// cpp-httplib's server with connections of our own: each is read within limits and may be handed
// over to the event hub (see Connection).
class BridgeHttpServer final : public httplib::Server {
 public:
  explicit BridgeHttpServer(EventHub& events) : events_(events) {}

  // cpp-httplib listens with a backlog of 5: a page's burst of calls and event streams would
  // overflow it, and the system drops connections it cannot queue (the client waits for a
  // retransmission, or fails).
  void widen_backlog() { bridge::widen_backlog(svr_sock_, kListenBacklog); }

  // Closes the listening socket: a run that is serving ends, and one still to come ends at once
  // (cpp-httplib's own stop() does nothing before its loop has begun).
  void stop_listening() {
    const Socket listener = svr_sock_.exchange(INVALID_SOCKET);
    if (listener != INVALID_SOCKET)
      close_gracefully(listener);
  }

 private:
  bool process_and_close_socket(Socket socket) override {
    Connection connection(socket,
                          {duration_of(read_timeout_sec_, read_timeout_usec_),
                           duration_of(write_timeout_sec_, write_timeout_usec_)},
                          heads_);
    const auto stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
      if (!connection.wait_for_request(std::chrono::seconds(keep_alive_timeout_sec_), stopping))
        break;
      connection.start_request(kMaxHeadBytes);
      bool closed_by_peer = false;
      const bool answered = process_request(connection, left == 1, closed_by_peer, nullptr);
      if (auto handover = connection.take_handover()) {
        auto& [stream, stream_socket] = *handover;
        events_.attach(std::move(stream.reservation), stream_socket, std::move(stream.head));
        return true;
      }
      if (!answered || closed_by_peer || connection.closing())
        break;
    }
    return true;
  }

  EventHub& events_;
  HeadWatch heads_;
};

Json answer_json(const Result<Json>& answer) {
  if (answer.ok())
    return Json{{"ok", true}, {"value", answer.value()}};
  Json failed{{"ok", false}, {"error", answer.error().text()}};
  add_error_code(failed, answer.error());
  return failed;
}

// The Content-Length a request declares; nothing without one (or with one that does not parse,
// which the server's reader refuses itself).
std::optional<std::uint64_t> declared_length(const httplib::Request& req) {
  if (!req.has_header("Content-Length"))
    return std::nullopt;
  const std::string text = req.get_header_value("Content-Length");
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return length;
}

// Whether the request announces a body: a length above zero, or one sent in chunks.
bool has_body(const httplib::Request& req) {
  return declared_length(req).value_or(0) > 0 || req.has_header("Transfer-Encoding");
}

void refuse(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, kText);
}

// Refuses and ends the connection after the answer: the rest of the request stays unread.
void refuse_and_close(httplib::Response& res, int status, const std::string& text) {
  refuse(res, status, text);
  res.set_header("Connection", "close");
  if (Connection* connection = Connection::current())
    connection->close_after_response();
}

}  // namespace

LoopbackServer::LoopbackServer(const PageCore& core, EventHub& events, std::string token,
                               std::optional<std::filesystem::path> ui_dir,
                               std::span<const assets::EmbeddedAsset> assets)
    : core_(core),
      events_(events),
      token_(std::move(token)),
      ui_dir_(std::move(ui_dir)),
      assets_(assets),
      server_(std::make_unique<BridgeHttpServer>(events)) {
  server_->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  server_->set_socket_options([](Socket listener) { set_listener_options(listener); });
  install_routes();
}

LoopbackServer::~LoopbackServer() = default;

std::optional<int> LoopbackServer::bind(int port) {
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (port_ <= 0)
    return std::nullopt;
  static_cast<BridgeHttpServer&>(*server_).widen_backlog();
  return port_;
}

void LoopbackServer::run() {
  server_->listen_after_bind();
}

void LoopbackServer::stop() {
  events_.close();
  static_cast<BridgeHttpServer&>(*server_).stop_listening();
}

bool LoopbackServer::host_allowed(const std::string& host) const {
  return host == fmt::format("127.0.0.1:{}", port_) || host == fmt::format("localhost:{}", port_);
}

bool LoopbackServer::token_matches(const std::string& candidate) const {
  return candidate.size() == token_.size() &&
         CRYPTO_memcmp(candidate.data(), token_.data(), token_.size()) == 0;
}

std::optional<LoopbackServer::Refusal> LoopbackServer::refusal(const httplib::Request& req) const {
  if (!host_allowed(req.get_header_value("Host")))
    return Refusal{403, "forbidden: unknown Host\n"};
  if (req.path.starts_with("/ipc/")) {
    // Event listeners cannot set headers (EventSource), so their token comes in the address.
    const std::string token = req.path == "/ipc/events" ? req.get_param_value("token")
                                                        : req.get_header_value("X-Korvale-Token");
    if (!token_matches(token))
      return Refusal{401, "unauthorized\n"};
  }
  if (declared_length(req).value_or(0) > kMaxBodyBytes)
    return Refusal{413, kBodyTooLong};
  // Only a call takes a body, and its token has been checked above: no other request makes the
  // bridge read (and wait for) a body.
  if (has_body(req) && !(req.method == "POST" && req.path.starts_with("/ipc/")))
    return Refusal{400, "bad request: only calls to /ipc/ may send a body\n"};
  return std::nullopt;
}

namespace {

// What escapes a handler is answered as a failed call, in the body where the page reads its
// reason; the server's own default would put the exception's text in a header and send no body.
void answer_internal_fault(const httplib::Request&, httplib::Response& res,
                           std::exception_ptr thrown) {
  std::string what = "unknown";
  try {
    if (thrown)
      std::rethrow_exception(thrown);
  } catch (const std::exception& failure) {
    what = failure.what();
  } catch (...) {
  }
  res.status = 500;
  res.headers.clear();
  res.set_content(json_text(Json{{"ok", false}, {"error", "internal fault: " + what}}), kJson);
}

}  // namespace

void LoopbackServer::install_routes() {
  server_->set_exception_handler(&answer_internal_fault);
  // The gate: every request passes it once its head is read and before any of its body is. A
  // refused request's body is never read, and its connection ends after the answer.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (auto refused = refusal(req)) {
      refuse_and_close(res, refused->status, refused->text);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (Connection* connection = Connection::current())
      connection->allow_body(has_body(req) ? kMaxBodyBytes + kChunkLines : 0);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // A client that waits for leave to send its body hears the gate's refusal instead.
  server_->set_expect_100_continue_handler(
      [this](const httplib::Request& req, httplib::Response& res) {
        auto refused = refusal(req);
        if (!refused)
          return 100;
        refuse_and_close(res, refused->status, refused->text);
        return refused->status;
      });

  server_->Get("/ipc/events", [this](const httplib::Request& req, httplib::Response& res) {
    auto reservation = events_.reserve();
    if (!reservation) {
      refuse(res, 503,
             fmt::format("too many event streams: at most {} may be open at once\n",
                         events_.limits().max_streams));
      return;
    }
    Connection* connection = Connection::current();
    if (req.method != "GET" || connection == nullptr) {
      res.set_header("Cache-Control", "no-cache");
      res.set_content("", "text/event-stream");
      return;
    }
    connection->hand_over(std::move(*reservation), kStreamHead);
  });

  server_->Post(R"(/ipc/([^/]+))", [this](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& read_body) {
    std::string body;
    bool too_long = false;
    const bool complete = read_body([&](const char* data, size_t size) {
      too_long = body.size() + size > kMaxBodyBytes;
      if (!too_long)
        body.append(data, size);
      return !too_long;
    });
    if (Connection* connection = Connection::current())
      connection->body_read();
    if (!complete) {
      const Connection* connection = Connection::current();
      if (too_long || res.status == 413 || (connection && connection->read_limit_reached())) {
        refuse_and_close(res, 413, kBodyTooLong);
      } else {
        refuse_and_close(res, 400, "bad request: the body could not be read\n");
      }
      return;
    }
    answer_call(req.matches[1], body, res);
  });

  if (ui_dir_) {
    server_->set_mount_point("/", ui_dir_->string());
    return;
  }
  server_->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    const assets::EmbeddedAsset* asset = assets::find_asset(assets_, req.path);
    if (asset == nullptr)
      asset = assets::find_asset(assets::site_icon_assets(), req.path);
    if (asset == nullptr) {
      refuse(res, 404, "not found\n");
      return;
    }
    auto bytes = assets::read_asset(*asset);
    if (!bytes) {
      refuse(res, 500, bytes.error().text() + "\n");
      return;
    }
    if (document_title_ && asset->path == "/index.html")
      *bytes = with_document_title(*bytes, *document_title_);
    res.set_content(std::move(*bytes), std::string(asset->media_type));
    if (startup_trace::enabled())
      startup_trace::mark(fmt::format("served {} ({} bytes)", req.path, res.body.size()));
  });
}

void LoopbackServer::answer_call(const std::string& name, const std::string& body,
                                 httplib::Response& res) {
  const Json args = Json::parse(body, nullptr, false);
  if (args.is_discarded() || !args.is_object()) {
    refuse(res, 400, "bad request: the body must be a JSON object\n");
    return;
  }
  std::promise<Result<Json>> answered;
  auto answer = answered.get_future();
  core_.dispatch(name, args, core_.own_page(), Responder([&answered](Result<Json> result) {
                   answered.set_value(std::move(result));
                 }));
  res.set_content(json_text(answer_json(answer.get())), kJson);
  startup_trace::mark_once("first command answered");
}

std::string random_token() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    std::fputs("internal fault: no random bytes for the access token\n", stderr);
    std::abort();
  }
  std::string token;
  for (unsigned char byte : bytes)
    token += fmt::format("{:02x}", byte);
  return token;
}

}  // namespace korvale::bridge
