/*
 * Delivers a command's answer at most once through the stored callback, which is empty once the
 * responder has answered or been moved from.
 */
#include "runtime/responder.h"

#include <cstdio>
#include <cstdlib>

namespace korvale {

Responder::Responder(Callback callback) : callback_(std::move(callback)) {}

Responder::~Responder() {
  if (callback_)
    respond(CommandError::message("the command ended without an answer"));
}

void Responder::respond(Result<Json> answer) {
  if (!callback_) {
    std::fputs("internal fault: a command answered twice\n", stderr);
    std::abort();
  }
  // Cleared before the call, so that a second answer from inside the callback is caught too.
  Callback callback = std::move(callback_);
  callback_ = nullptr;
  callback(std::move(answer));
}

}  // namespace korvale
