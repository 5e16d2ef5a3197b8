/*
 * Runs the server program as a child process and sends it HTTP requests. The constructor returns
 * only after the program has printed the line that carries its port and token, which the later
 * requests use. call() adds the token and goes through post(); invoke() goes through call() and
 * turns a status other than 200 into an exception.
 */
#include "support/serve_process.h"

#include <chrono>
#include <cstdlib>
#include <regex>
#include <stdexcept>

#include <httplib.h>

namespace korvale::test {
namespace {

const char* serve_path() {
  const char* path = std::getenv("KORVALE_SERVE");
  if (path == nullptr)
    throw std::runtime_error("KORVALE_SERVE is not set");
  return path;
}

}  // namespace

ServeProcess::ServeProcess(ServeConfig config) {
  std::vector<std::string> argv{serve_path()};
  argv.insert(argv.end(), config.args.begin(), config.args.end());
  process_ = std::make_unique<ChildProcess>(std::move(argv), config.env);
  const std::regex listening(R"(listening on http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
  // The port is the first group and the token the second: 8123 and ab12 in the line give port_
  // 8123 and token_ "ab12".
  if (auto match = process_->wait_for_output(listening, std::chrono::seconds(30))) {
    port_ = std::stoi((*match)[1]);
    token_ = (*match)[2];
    return;
  }
  // The output is copied before stop(), which may remove the place it is read from. The stop is
  // explicit because ~ServeProcess() does not run when the constructor throws.
  const std::string output = process_->output();
  process_->stop();
  throw std::runtime_error("korvale-serve did not print its listening line: " + output);
}

ServeProcess::~ServeProcess() {
  stop();
}

std::string ServeProcess::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

HttpAnswer ServeProcess::call(const std::string& name, const Json& args) {
  return post("/ipc/" + name, args.dump(), {{"X-Korvale-Token", token_}});
}

Json ServeProcess::invoke(const std::string& name, const Json& args) {
  HttpAnswer answer = call(name, args);
  // A request without any response has status 0 and so throws here as well.
  if (answer.status != 200) {
    throw std::runtime_error("call " + name + " answered HTTP " + std::to_string(answer.status));
  }
  return answer.json();
}

HttpAnswer ServeProcess::post(const std::string& path, const std::string& body,
                              const std::map<std::string, std::string>& headers) {
  // Each request has its own client, so no connection is shared or reused between them.
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(std::chrono::seconds(120));
  httplib::Headers request_headers(headers.begin(), headers.end());
  auto response = client.Post(path.c_str(), request_headers, body, "application/json");
  // No HTTP response arrived: status 0 marks that, and the body holds the library's error text.
  if (!response)
    return {0, httplib::to_string(response.error())};
  return {response->status, response->body};
}

HttpAnswer ServeProcess::get(const std::string& path,
                             const std::map<std::string, std::string>& headers) {
  httplib::Client client("127.0.0.1", port_);
  httplib::Headers request_headers(headers.begin(), headers.end());
  auto response = client.Get(path.c_str(), request_headers);
  if (!response)
    return {0, httplib::to_string(response.error())};
  return {response->status, response->body};
}

std::string ServeProcess::output() const {
  return process_->output();
}

int ServeProcess::stop() {
  // The destructor calls this again after a test has done so, so the child's stop() has to accept
  // repeated calls.
  return process_->stop();
}

}  // namespace korvale::test
