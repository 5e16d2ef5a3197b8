// Sha256Thread: the SHA-256 of bytes handed over piece by piece, taken on a thread of its own,
// so that a download's thread only copies each piece instead of hashing it.
// Memory: at most 2 MiB of copied pieces waiting (update() waits while that much is queued) and
// the memory of as many for the next ones.
// Thread-safety: update(), hex_digest() and the destructor are called from one thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "install/sha256.h"

namespace korvale {

class Sha256Thread {
 public:
  Sha256Thread();
  // Drops what is still queued and waits for the thread to end.
  ~Sha256Thread();
  Sha256Thread(const Sha256Thread&) = delete;
  Sha256Thread& operator=(const Sha256Thread&) = delete;

  // Adds a copy of `bytes` to the digest. REQUIRES: hex_digest() not called yet.
  void update(std::string_view bytes);

  // Waits until every piece has been hashed; the digest of everything added, as 64 lowercase
  // hexadecimal digits. Call once.
  std::string hex_digest();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  std::vector<std::string> spare_;  // hashed pieces whose memory the next ones reuse
  size_t queued_bytes_ = 0;
  bool busy_ = false;  // a piece taken from the queue is being hashed
  bool stopping_ = false;
  Sha256 digest_;
  std::thread thread_;  // last, so that it starts once the rest is ready
};

}  // namespace korvale
