/*
 * Moves pieces from update() through a bounded queue to run(), which hashes them in order on its
 * own thread. One condition variable serves both sides, so each change wakes all waiters and each
 * checks its own condition.
 */
#include "install/sha256_thread.h"

#include <utility>

namespace korvale {
namespace {

constexpr size_t kMaxQueued = 2 * 1024 * 1024;

}  // namespace

Sha256Thread::Sha256Thread() : thread_([this] { run(); }) {}

Sha256Thread::~Sha256Thread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void Sha256Thread::update(std::string_view bytes) {
  if (bytes.empty())
    return;
  std::unique_lock lock(mutex_);
  // A piece larger than the limit is taken once nothing else waits.
  changed_.wait(lock,
                [&] { return queued_bytes_ == 0 || queued_bytes_ + bytes.size() <= kMaxQueued; });
  std::string piece;
  if (!spare_.empty()) {
    piece = std::move(spare_.back());
    spare_.pop_back();
  }
  piece.assign(bytes);
  queued_bytes_ += piece.size();
  queue_.push_back(std::move(piece));
  lock.unlock();
  changed_.notify_all();
}

std::string Sha256Thread::hex_digest() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
  return digest_.hex_digest();
}

void Sha256Thread::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_)
      return;
    std::string piece = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    // Hashing without the mutex lets update() queue more meanwhile; busy_ keeps hex_digest() from
    // ending digest_ before this piece is in.
    lock.unlock();
    digest_.update(piece);
    lock.lock();
    busy_ = false;
    // A piece counts until it is hashed: with 1.5 MiB in work, another of 1 MiB waits.
    queued_bytes_ -= piece.size();
    spare_.push_back(std::move(piece));
    changed_.notify_all();
  }
}

}  // namespace korvale
