// Responder: the one-shot channel through which a command answers its caller.
// Thread-safety: a Responder may be moved to and answered from any thread; the callback runs on
// the thread that answers, so transports post the answer to their own thread if they need to.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "common/json.h"
#include "common/result.h"

namespace korvale {

class Responder {
 public:
  using Callback = std::function<void(Result<Json>)>;

  explicit Responder(Callback callback);
  Responder(Responder&& other) noexcept : callback_(std::exchange(other.callback_, nullptr)) {}
  Responder& operator=(Responder&&) = delete;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  // A responder dropped without an answer answers with an error, so that no call is left
  // waiting forever.
  ~Responder();

  // Sends the answer. REQUIRES: not answered before.
  void respond(Result<Json> answer);

 private:
  Callback callback_;
};

}  // namespace korvale
