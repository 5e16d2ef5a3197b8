/*
 * Serves the page and its command calls over HTTP on 127.0.0.1. Every request first passes the
 * Host check; calls and the event stream also need the token, while page files do not. A call runs
 * through the routes on a server thread, which then blocks until the Responder delivers the
 * answer, and events flow from the hub through one subscription per listener. bind() must succeed
 * before run(), since it sets the port that the Host check compares with and the socket that run()
 * listens on.
 */
#include "serve/loopback_server.h"

#include <future>

#include <fmt/format.h>
#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "app/command_handler.h"

namespace korvale::serve {
namespace {

constexpr const char* kJson = "application/json";
// Calls wait for their answer on a server thread, and every event listener holds one; a large
// pool keeps slow installs and open listeners from blocking other calls.
constexpr size_t kServerThreads = 64;

// A failed command is still an ordinary HTTP reply; the caller tells it from a success by the "ok"
// field, not by the status.
Json answer_json(const Result<Json>& answer) {
  if (answer.ok())
    return Json{{"ok", true}, {"value", answer.value()}};
  return Json{{"ok", false}, {"error", answer.error().text()}};
}

}  // namespace

LoopbackServer::LoopbackServer(std::vector<CallRoute> routes, EventHub& events, std::string token,
                               std::optional<std::filesystem::path> ui_dir,
                               std::span<const assets::EmbeddedAsset> assets)
    : routes_(std::move(routes)),
      events_(events),
      token_(std::move(token)),
      ui_dir_(std::move(ui_dir)),
      assets_(assets),
      server_(std::make_unique<httplib::Server>()) {
  server_->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  install_routes();
}

LoopbackServer::~LoopbackServer() = default;

std::optional<int> LoopbackServer::bind(int port) {
  // Port 0 lets the system pick a free port, and the chosen number is returned. Both branches
  // leave -1 in port_ on failure.
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (port_ <= 0)
    return std::nullopt;
  return port_;
}

void LoopbackServer::run() {
  server_->listen_after_bind();
}

void LoopbackServer::stop() {
  // Closing the hub first wakes the event listeners, which would otherwise hold their server
  // threads until their current wait runs out.
  events_.close();
  server_->stop();
}

bool LoopbackServer::host_allowed(const std::string& host) const {
  return host == fmt::format("127.0.0.1:{}", port_) || host == fmt::format("localhost:{}", port_);
}

bool LoopbackServer::token_matches(const std::string& candidate) const {
  // The sizes must match first, because CRYPTO_memcmp reads token_.size() bytes from both sides.
  // Its running time does not depend on where the contents differ.
  return candidate.size() == token_.size() &&
         CRYPTO_memcmp(candidate.data(), token_.data(), token_.size()) == 0;
}

void LoopbackServer::install_routes() {
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (host_allowed(req.get_header_value("Host")))
      return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    res.set_content("forbidden: unknown Host\n", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });

  server_->Get("/ipc/events", [this](const httplib::Request& req, httplib::Response& res) {
    // The token comes as a query parameter here because a browser's EventSource cannot set request
    // headers.
    if (!token_matches(req.get_param_value("token"))) {
      res.status = 401;
      res.set_content("unauthorized\n", "text/plain");
      return;
    }
    auto subscription = events_.subscribe();
    res.set_header("Cache-Control", "no-cache");
    // The server calls the provider again and again, one message per call, until it returns false.
    // The keep-alive after 15 quiet seconds makes it write even without events, so a vanished
    // client is noticed. Both lambdas share ownership of the subscription, which therefore
    // outlives this handler.
    res.set_chunked_content_provider(
        "text/event-stream",
        [subscription](size_t, httplib::DataSink& sink) {
          auto message = subscription->next(std::chrono::seconds(15));
          if (!message) {
            sink.done();
            return false;
          }
          return sink.write(message->data(), message->size());
        },
        [subscription](bool) { subscription->unsubscribe(); });
  });

  server_->Post(R"(/ipc/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    if (!token_matches(req.get_header_value("X-Korvale-Token"))) {
      res.status = 401;
      res.set_content("unauthorized\n", "text/plain");
      return;
    }
    // With exceptions turned off, malformed JSON comes back as a discarded value, which is
    // rejected together with arrays and plain values.
    const Json args = Json::parse(req.body, nullptr, false);
    if (args.is_discarded() || !args.is_object()) {
      res.status = 400;
      res.set_content("bad request: the body must be a JSON object\n", "text/plain");
      return;
    }
    const std::string name = req.matches[1];
    // The promise turns the callback into something this thread can wait for, so a route may move
    // the responder to another thread and return before the answer exists.
    std::promise<Result<Json>> answered;
    auto answer = answered.get_future();
    Responder responder(
        [&answered](Result<Json> result) { answered.set_value(std::move(result)); });
    bool handled = false;
    // The first route that returns true ends the search. One that returns false must leave the
    // responder unanswered, since a later route or the fallback below answers it, and a second
    // answer aborts the process.
    for (const CallRoute& route : routes_) {
      if ((handled = route(name, args, responder)))
        break;
    }
    if (!handled)
      responder.respond(CommandError::message(command_not_found_text(name)));
    res.set_content(answer_json(answer.get()).dump(), kJson);
  });

  // With a UI folder, files come from disk and the embedded assets are not consulted.
  if (ui_dir_) {
    server_->set_mount_point("/", ui_dir_->string());
    return;
  }
  // Handlers are tried in the order of registration, so this catch-all pattern has to come after
  // "/ipc/events".
  server_->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    const assets::EmbeddedAsset* asset = assets::find_asset(assets_, req.path);
    if (asset == nullptr) {
      res.status = 404;
      res.set_content("not found\n", "text/plain");
      return;
    }
    auto bytes = assets::decompress_asset(*asset);
    if (!bytes) {
      res.status = 500;
      res.set_content(bytes.error().text() + "\n", "text/plain");
      return;
    }
    res.set_content(std::move(*bytes), std::string(asset->media_type));
  });
}

std::string random_token() {
  unsigned char bytes[16];
  // RAND_bytes returns 1 on success only. Without random bytes the process ends rather than
  // continue with a predictable token.
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    std::fputs("internal fault: no random bytes for the access token\n", stderr);
    std::abort();
  }
  std::string token;
  // Two digits per byte, zero-padded, so 16 bytes always give 32 characters; a byte of 10 becomes
  // "0a".
  for (unsigned char byte : bytes)
    token += fmt::format("{:02x}", byte);
  return token;
}

}  // namespace korvale::serve
