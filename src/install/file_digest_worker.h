// FileDigestWorker: takes the SHA-256 of files an unpack has written, on a thread of its own, by
// reading each back once it has been closed. An unpack starts one only once it knows the package
// is signed, so that an unsigned package pays nothing for digests and a signed one pays them
// beside the unpack instead of on its thread; the signature check then need not read the files.
// Files are read in the order they were added, so a name added twice ends with the digest of the
// file as it was when last added.
// Memory: one 256 KiB read block and the queue of names not read yet.
// Thread-safety: add(), finish() and the destructor are called from one thread (the unpack's).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "trust/package_signature.h"

namespace korvale {

class FileDigestWorker {
 public:
  FileDigestWorker();
  // Stops at the next block of the file being read, and waits for the thread to end.
  ~FileDigestWorker();
  FileDigestWorker(const FileDigestWorker&) = delete;
  FileDigestWorker& operator=(const FileDigestWorker&) = delete;

  // Queues the closed file `file`, whose digest is kept under `name` (its path in the unpacked
  // folder, with "/").
  void add(std::string name, std::filesystem::path file);

  // Waits until every queued file has been read, then answers their digests by name; nothing when
  // a file could not be read or when `cancel` (if given) is set meanwhile. Call once.
  std::optional<WrittenDigests> finish(const std::atomic<bool>* cancel);

 private:
  using Job = std::pair<std::string, std::filesystem::path>;

  void run();
  std::optional<std::string> digest_of(const std::filesystem::path& file);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  bool busy_ = false;  // a file taken from the queue is being read
  bool failed_ = false;
  std::atomic<bool> stopping_ = false;
  WrittenDigests digests_;
  std::vector<char> block_;
  std::thread thread_;  // last, so that it starts once the rest is ready
};

}  // namespace korvale
