/*
 * Runs a Python download server as a child process and steers it through files in a temporary
 * folder. The constructor writes the rules file, assembles the arguments, starts the process and
 * blocks until the listening line yields the base URL and port. Each rule change updates rules_ in
 * memory and then rewrites the whole rules file from it, so the file is never read back here. In
 * the other direction, requests() parses the server's log afresh on each call, and requests_for()
 * filters that result.
 */
#include "support/download_server.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "common/text.h"

namespace korvale::test {
namespace {

std::string script_path() {
  const char* source = std::getenv("KORVALE_SOURCE_DIR");
  if (source == nullptr)
    throw std::runtime_error("KORVALE_SOURCE_DIR is not set");
  return std::string(source) + "/tools/download_server.py";
}

std::string lower(std::string_view text) {
  std::string result(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // Only the wanted name is lowered, so this finds a header only if its key is already in lower
  // case; requests() stores names just as the log spells them.
  const auto found = headers.find(lower(name));
  if (found == headers.end())
    return std::nullopt;
  return found->second;
}

void make_self_signed_certificate(const std::filesystem::path& folder, std::string_view name) {
  const std::string subject = name.empty() ? "/CN=127.0.0.1" : "/CN=" + std::string(name);
  // The address needs an IP entry and a host name a DNS entry, since clients match the two kinds
  // separately. With the name "cdn.test" the subject is "/CN=cdn.test" and the alternative name
  // "DNS:cdn.test".
  const std::string alt_names =
      name.empty() ? "IP:127.0.0.1,DNS:localhost" : "DNS:" + std::string(name);
  // -nodes leaves the key without a passphrase, so nothing has to be typed when it is made or
  // loaded.
  const int status =
      run_program({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                   "-subj", subject, "-addext", "subjectAltName=" + alt_names, "-keyout",
                   (folder / "key.pem").string(), "-out", (folder / "cert.pem").string()});
  if (status != 0)
    throw std::runtime_error("openssl could not make a self-signed certificate");
}

DownloadServer::DownloadServer(DownloadServerConfig config) {
  if (config.root.empty()) {
    own_root_.emplace();
    root_ = own_root_->path();
  } else {
    root_ = config.root;
  }
  // Written before the process starts, so the path given as --rules already exists; with no rules
  // set yet it holds an empty JSON object.
  write_rules();
#ifdef _WIN32
  // Under Wine the server is a program of the Linux machine, started detached: should this test
  // end without stopping it, it stops by itself.
  const std::string python = "/usr/bin/python3";
  std::vector<std::string> argv_text{python, script_path(), "--stop-after", "900"};
#else
  // Debian's interpreter (installed by scripts/bootstrap) starts fastest; any other will do.
  const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  std::vector<std::string> argv_text{python, script_path()};
#endif
  argv_text.insert(argv_text.end(),
                   {"--root", root_.string(), "--rules", (files_ / "rules.json").string(), "--log",
                    (files_ / "requests.jsonl").string()});
  if (config.https) {
    // certificate_folder_ starts out as the path of files_, so a fresh pair made there needs no
    // assignment and certificate() is right in both cases.
    if (config.certificate_folder.empty()) {
      make_self_signed_certificate(files_.path(), config.certificate_name);
    } else {
      certificate_folder_ = config.certificate_folder;
    }
    argv_text.insert(argv_text.end(), {"--cert", certificate().string(), "--key",
                                       (certificate_folder_ / "key.pem").string()});
  }
  if (!config.intercept_certificate_folder.empty()) {
    const auto& folder = config.intercept_certificate_folder;
    argv_text.insert(argv_text.end(), {"--intercept-cert", (folder / "cert.pem").string(),
                                       "--intercept-key", (folder / "key.pem").string()});
  }

  process_ = std::make_unique<ChildProcess>(std::move(argv_text));
  const std::regex listening(R"(listening on (https?://127\.0\.0\.1:(\d+)))");
  if (auto match = process_->wait_for_output(listening, std::chrono::seconds(30))) {
    base_url_ = (*match)[1];
    port_ = std::stoi((*match)[2]);
    return;
  }
  // The destructor does not run for an object whose constructor throws, so the process is stopped
  // here, after its output has been copied for the message.
  const std::string output = process_->output();
  process_->stop();
  throw std::runtime_error("the download server did not print its listening line: " + output);
}

DownloadServer::~DownloadServer() {
  stop();
}

void DownloadServer::put_file(std::string_view path, std::string_view content) const {
  // Joining a path that starts with "/" would replace root_ instead of extending it. Without the
  // slashes "/a/b.zxp" lands in a/b.zxp under root_.
  while (!path.empty() && path.front() == '/')
    path.remove_prefix(1);
  write_file(root_ / utf8_path(path), content);
}

void DownloadServer::set_rule(const std::string& path, const Json& rule) {
  if (rule.is_null()) {
    rules_.erase(path);
  } else {
    rules_[path] = rule;
  }
  write_rules();
}

void DownloadServer::clear_rules() {
  rules_ = Json::object();
  write_rules();
}

void DownloadServer::write_rules() const {
  // Replaced in one rename so the server never reads half a file.
  const auto staging = files_ / "rules.json.new";
  write_file(staging, rules_.dump());
  std::filesystem::rename(staging, files_ / "rules.json");
}

std::vector<RecordedRequest> DownloadServer::requests() const {
  std::vector<RecordedRequest> result;
  std::istringstream lines(read_file(files_ / "requests.jsonl"));
  std::string line;
  while (std::getline(lines, line)) {
    // With exceptions turned off, a line that does not parse comes back as a discarded value,
    // which is not an object and so is skipped below.
    const Json entry = Json::parse(line, nullptr, false);
    if (!entry.is_object())
      continue;  // a line still being written
    RecordedRequest request{entry.value("method", ""), entry.value("path", ""), {}};
    const Json headers = entry.value("headers", Json::object());
    for (const auto& [name, value] : headers.items())
      request.headers[name] = value.get<std::string>();
    result.push_back(std::move(request));
  }
  return result;
}

std::vector<RecordedRequest> DownloadServer::requests_for(std::string_view path) const {
  const bool with_query = path.find('?') != std::string_view::npos;
  std::vector<RecordedRequest> result;
  for (RecordedRequest& request : requests()) {
    // For the path "/a.zip" a request for "/a.zip?x=1" is cut to "/a.zip" and matches; for
    // "/a.zip?x=1" the full targets are compared. The view points into request.path, so the
    // comparison must come before the move.
    const std::string_view target =
        with_query ? std::string_view(request.path)
                   : std::string_view(request.path).substr(0, request.path.find('?'));
    if (target == path)
      result.push_back(std::move(request));
  }
  return result;
}

int DownloadServer::stop() {
  // The destructor calls this as well, so after an explicit stop the child's stop() is called a
  // second time.
  return process_ ? process_->stop() : 0;
}

std::string DownloadServer::output() const {
  return process_ ? process_->output() : std::string();
}

}  // namespace korvale::test
