// CommandError: the one error value of every command, and the text the page receives for it.
// Thread-safety: plain value type.
#pragma once

#include <map>
#include <string>

namespace korvale {

enum class ErrorKind { kIo, kHttp, kZip, kJson, kCancelled, kMessage };

class CommandError {
 public:
  // File system or operating system failure; `detail` is the system's own text.
  static CommandError io(std::string detail) { return {ErrorKind::kIo, std::move(detail)}; }
  // HTTPS client failure; `detail` is the client's description.
  static CommandError http(std::string detail) { return {ErrorKind::kHttp, std::move(detail)}; }
  // ZIP reader failure.
  static CommandError zip(std::string detail) { return {ErrorKind::kZip, std::move(detail)}; }
  // JSON reader failure.
  static CommandError json(std::string detail) { return {ErrorKind::kJson, std::move(detail)}; }
  // The install was cancelled.
  static CommandError cancelled() {
    return CommandError(ErrorKind::kCancelled, {}).with_code("cancelled");
  }
  // A message of the program's own, sent without prefix.
  static CommandError message(std::string text) { return {ErrorKind::kMessage, std::move(text)}; }

  // The failure's stable name and its parameters, for a front end that words failures in the
  // user's language (the page); text() stays the English the command line and the log show.
  // Codes are lower camel case ("httpStatus", "folderInUse"); parameters are texts by name.
  using Params = std::map<std::string, std::string, std::less<>>;
  CommandError with_code(std::string code, Params params = {}) && {
    code_ = std::move(code);
    params_ = std::move(params);
    return std::move(*this);
  }

  ErrorKind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  // Empty when the failure has no stable name.
  const std::string& code() const { return code_; }
  const Params& params() const { return params_; }

  // The text the page receives: "io: …", "http: …", "zip: …", "json: …", "cancelled", or the
  // plain message.
  std::string text() const;

  friend bool operator==(const CommandError&, const CommandError&) = default;

 private:
  CommandError(ErrorKind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  ErrorKind kind_;
  std::string detail_;
  std::string code_;
  Params params_;
};

}  // namespace korvale
