// DownloadServer: runs tools/download_server.py for a test. It serves a folder (its own temporary
// one unless given) over HTTP, or HTTPS with a self-signed certificate for 127.0.0.1 made by the
// `openssl` program, and misbehaves per path as rules say (status, redirect, chunked, slow,
// stall, drop; the fields are documented at the top of the script). It records every request. As a
// proxy it refuses tunnels, or inspects them with a certificate it is given.
// The server is stopped (SIGTERM) when the value goes away.
// Thread-safety: one test thread drives it; requests may arrive from any thread meanwhile.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/json.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace korvale::test {

struct DownloadServerConfig {
  // Serve HTTPS with a fresh self-signed certificate (see certificate()).
  bool https = false;
  // The folder to serve; empty means a fresh temporary folder (see root()).
  std::filesystem::path root{};
  // The DNS name the HTTPS certificate is made out to instead of 127.0.0.1 and localhost.
  std::string certificate_name{};
  // A folder holding the certificate and key to speak HTTPS with ("cert.pem", "key.pem")
  // instead of a fresh self-signed pair.
  std::filesystem::path certificate_folder{};
  // A folder holding a certificate and key ("cert.pem", "key.pem"): as a proxy, the server then
  // stands in for a TLS-inspecting one, answering the requests inside a tunnel itself over TLS
  // with that certificate.
  std::filesystem::path intercept_certificate_folder{};
};

struct RecordedRequest {
  std::string method;
  // The request target as sent, query included.
  std::string path;
  // Header names in lower case.
  std::map<std::string, std::string> headers;

  // The header's value, or nothing; `name` in any letter case.
  std::optional<std::string> header(std::string_view name) const;
};

class DownloadServer {
 public:
  explicit DownloadServer(DownloadServerConfig config = {});
  ~DownloadServer();
  DownloadServer(const DownloadServer&) = delete;
  DownloadServer& operator=(const DownloadServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" (or https).
  const std::string& base_url() const { return base_url_; }
  // base_url() followed by `path` (which starts with "/").
  std::string url(std::string_view path) const { return base_url_ + std::string(path); }
  // The folder being served.
  const std::filesystem::path& root() const { return root_; }
  // The PEM certificate of an HTTPS server: the bundle a client must trust.
  std::filesystem::path certificate() const { return certificate_folder_ / "cert.pem"; }

  // Writes a file under root(); `path` is the request path ("/a/b.zxp").
  void put_file(std::string_view path, std::string_view content) const;

  // Sets the rule for one request path (a JSON object, see the script); takes effect for the
  // next request. Json() removes the path's rule.
  void set_rule(const std::string& path, const Json& rule);
  void clear_rules();

  // Every request received so far (control calls excluded), oldest first.
  std::vector<RecordedRequest> requests() const;
  // The requests for one path (query included in the comparison only when `path` has one).
  std::vector<RecordedRequest> requests_for(std::string_view path) const;

  // Stops the server now; returns the exit status as waitpid reports it.
  int stop();

 private:
  void write_rules() const;
  std::string output() const;

  TempDir files_;
  std::filesystem::path certificate_folder_ = files_.path();
  std::optional<TempDir> own_root_;
  std::filesystem::path root_;
  Json rules_ = Json::object();
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
  std::string base_url_;
};

// Makes a self-signed certificate and key for 127.0.0.1 and localhost (or only for the DNS name
// `name` when one is given) in `folder` ("cert.pem", "key.pem") with the `openssl` program.
// Throws when that fails.
void make_self_signed_certificate(const std::filesystem::path& folder, std::string_view name = {});

}  // namespace korvale::test
