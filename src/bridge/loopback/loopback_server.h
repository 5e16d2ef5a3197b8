// LoopbackServer: the page-to-core bridge for a real browser, on 127.0.0.1 only.
//   POST /ipc/<name>  (header X-Korvale-Token)  → {"ok":true,"value":…} | {"ok":false,"error":…}
//   GET  /ipc/events?token=…                     → Server-Sent Events, one per core event
//   GET  other paths                              → the page's files: from the --ui folder, or
//                                                    else from the page built into the program,
//                                                    and the product's icon as /favicon.ico
// Every request must name the server itself in its Host header (a guard against DNS rebinding),
// and calls and events must carry the token; both are checked before any of the body is read,
// which may hold at most 1 MiB (413 beyond). Up to 256 event streams are served at once, by the
// event hub's one writer rather than by the call workers; one more is answered 503.
// The listening socket is the bridge's own: no other program may bind its port while it listens
// (exclusive use on Windows; no shared port on Linux).
// Thread-safety: stop() may be called from any thread, before run() too; the rest from the owning
// thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/asset_table.h"
#include "bridge/loopback/event_hub.h"
#include "bridge/page_core.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace korvale::bridge {

class LoopbackServer {
 public:
  // Every call goes to `core`, as a call of the application's own page; `token` guards calls and
  // events. The page's files come from `ui_dir` when given, else from `assets`.
  LoopbackServer(const PageCore& core, EventHub& events, std::string token,
                 std::optional<std::filesystem::path> ui_dir,
                 std::span<const assets::EmbeddedAsset> assets = assets::page_assets());
  ~LoopbackServer();

  // Serves the page's document with `title` as its title, as an application window shows it.
  // REQUIRES: called before run().
  void set_document_title(std::string title) { document_title_ = std::move(title); }

  // Binds 127.0.0.1:`port` (0: any free port). Returns the bound port, or nothing.
  std::optional<int> bind(int port);
  // Serves until stop(); returns at once when stop() came first. REQUIRES: bind() succeeded.
  void run();
  // Ends run(), or the run() still to come, and the event streams.
  void stop();

 private:
  struct Refusal {
    int status;
    std::string text;
  };

  void install_routes();
  // Why the gate refuses a request from its head alone (Host, token, declared body length).
  std::optional<Refusal> refusal(const httplib::Request& req) const;
  void answer_call(const std::string& name, const std::string& body, httplib::Response& res);
  bool host_allowed(const std::string& host) const;
  bool token_matches(const std::string& candidate) const;

  const PageCore& core_;
  EventHub& events_;
  std::string token_;
  std::optional<std::filesystem::path> ui_dir_;
  std::span<const assets::EmbeddedAsset> assets_;
  std::optional<std::string> document_title_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
};

// A random token of 128 bits as 32 hexadecimal digits.
std::string random_token();

}  // namespace korvale::bridge
