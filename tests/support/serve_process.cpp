#include "support/serve_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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
  int out[2];
  if (pipe(out) != 0)
    throw std::runtime_error("pipe failed");
  std::vector<std::string> argv_text{serve_path()};
  argv_text.insert(argv_text.end(), config.args.begin(), config.args.end());
  pid_ = fork();
  if (pid_ == 0) {
    // A crashed test must not leave the program running: it would hold ctest's output open.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    for (const auto& [name, value] : config.env) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    std::vector<char*> argv;
    for (auto& arg : argv_text)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  reader_ = std::thread([this, fd = out[0]] { read_output(fd); });

  const std::regex listening(R"(listening on http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::smatch match;
    const std::string text = output();
    if (std::regex_search(text, match, listening)) {
      port_ = std::stoi(match[1]);
      token_ = match[2];
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop();
  throw std::runtime_error("korvale-serve did not print its listening line: " + output());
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
  if (answer.status != 200) {
    throw std::runtime_error("call " + name + " answered HTTP " + std::to_string(answer.status));
  }
  return answer.json();
}

HttpAnswer ServeProcess::post(const std::string& path, const std::string& body,
                              const std::map<std::string, std::string>& headers) {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(std::chrono::seconds(120));
  httplib::Headers request_headers(headers.begin(), headers.end());
  auto response = client.Post(path.c_str(), request_headers, body, "application/json");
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
  std::lock_guard lock(mutex_);
  return output_;
}

int ServeProcess::stop() {
  int status = 0;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  if (reader_.joinable())
    reader_.join();
  return status;
}

void ServeProcess::read_output(int fd) {
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    std::lock_guard lock(mutex_);
    output_.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
}

}  // namespace korvale::test
