// ServeProcess: starts the korvale-serve program for a test, waits for its listening line and
// talks to it over real HTTP. The program is stopped (SIGTERM) when the value goes away.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "support/child_process.h"

namespace httplib {
class Client;
}

namespace korvale::test {

struct HttpAnswer {
  int status = 0;
  std::string body;
  Json json() const { return Json::parse(body, nullptr, false); }
};

struct ServeConfig {
  std::vector<std::string> args;
  // Variables to set (or, with nothing, to unset) in the program's environment.
  std::map<std::string, std::optional<std::string>> env;
};

class ServeProcess {
 public:
  explicit ServeProcess(ServeConfig config = {});
  ~ServeProcess();
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  int port() const { return port_; }
  ProcessId pid() const { return process_->pid(); }
  const std::string& token() const { return token_; }
  std::string base_url() const;

  // POST /ipc/<name> with `args` as body and the right token.
  HttpAnswer call(const std::string& name, const Json& args = Json::object());
  // The {"ok":…} answer of a call, expecting HTTP 200.
  Json invoke(const std::string& name, const Json& args = Json::object());
  // A raw request with the given headers and body.
  HttpAnswer post(const std::string& path, const std::string& body,
                  const std::map<std::string, std::string>& headers);
  HttpAnswer get(const std::string& path, const std::map<std::string, std::string>& headers = {});

  // Everything the program wrote to standard output so far.
  std::string output() const;
  // Stops the program and returns its exit status as waitpid reports it.
  int stop();

 private:
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
  std::string token_;
};

}  // namespace korvale::test
