// FileDigestWorker: takes the SHA-256 of files an unpack has written, on a thread of its own, by
// reading each back once it has been closed. An unpack starts one only once it knows the package
// is signed, so that an unsigned package pays nothing for digests and a signed one pays them
// beside the unpack instead of on its thread; the signature check then need not read the files.
// A name added twice ends with the digest of the file as it was when last added. Once the unpack
// has ended, finish() reads the files still queued on the caller's thread too.
// Memory: a 256 KiB read block per reading thread, the queue of names not read yet and the
// digests.
// Thread-safety: add(), finish() and the destructor are called from one thread (the unpack's).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

  // Reads the files still queued, beside the thread, until every file has been read; then answers
  // their digests by name. Nothing when a file could not be read or when `cancel` (if given) is
  // set meanwhile. Call once.
  std::optional<WrittenDigests> finish(const std::atomic<bool>* cancel);

 private:
  struct Job {
    std::string name;
    std::filesystem::path file;
    std::uint64_t order;  // of its add()
  };
  struct Digest {
    std::uint64_t order;
    std::string digest;
  };

  void run();
  void read_next(std::unique_lock<std::mutex>& lock, std::vector<char>& block,
                 const std::atomic<bool>* cancel);
  std::optional<std::string> digest_of(const std::filesystem::path& file, std::vector<char>& block,
                                       const std::atomic<bool>* cancel);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  std::uint64_t added_ = 0;
  int reading_ = 0;  // files taken from the queue and being read
  bool failed_ = false;
  std::atomic<bool> stopping_ = false;
  std::map<std::string, Digest> newest_;  // by name, of the file added last
  std::vector<char> block_;
  std::thread thread_;  // last, so that it starts once the rest is ready
};

}  // namespace korvale
