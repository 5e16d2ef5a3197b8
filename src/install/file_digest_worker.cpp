#include "install/file_digest_worker.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "install/sha256.h"
#include "platform/platform.h"

namespace korvale {
namespace {

constexpr size_t kReadBlock = 256 * 1024;
// How often a wait for the last files looks at the cancel flag, which signals nothing itself.
constexpr std::chrono::milliseconds kCancelPoll{20};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

FileDigestWorker::FileDigestWorker() : block_(kReadBlock), thread_([this] { run(); }) {}

FileDigestWorker::~FileDigestWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void FileDigestWorker::add(std::string name, std::filesystem::path file) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(name), std::move(file), added_++});
  }
  changed_.notify_all();
}

std::optional<WrittenDigests> FileDigestWorker::finish(const std::atomic<bool>* cancel) {
  const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
  std::vector<char> block(kReadBlock);
  std::unique_lock lock(mutex_);
  while ((!queue_.empty() || reading_ > 0) && !failed_ && !cancelled()) {
    if (queue_.empty())
      changed_.wait_for(lock, kCancelPoll);
    else
      read_next(lock, block, cancel);
  }
  if (failed_ || cancelled())
    return std::nullopt;
  WrittenDigests digests;
  for (auto& [name, newest] : newest_)
    digests.emplace(name, std::move(newest.digest));
  return digests;
}

void FileDigestWorker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_)
      return;
    read_next(lock, block_, nullptr);
  }
}

// Reads the next queued file with the lock released and keeps its digest, unless one of a file of
// the same name added later is kept already (the thread and finish() read at the same time).
void FileDigestWorker::read_next(std::unique_lock<std::mutex>& lock, std::vector<char>& block,
                                 const std::atomic<bool>* cancel) {
  Job job = std::move(queue_.front());
  queue_.pop_front();
  ++reading_;
  lock.unlock();
  std::optional<std::string> digest = digest_of(job.file, block, cancel);
  lock.lock();
  --reading_;
  if (!digest) {
    failed_ = true;
    queue_.clear();
  } else if (auto [kept, added] = newest_.try_emplace(job.name, Digest{job.order, *digest});
             !added && kept->second.order < job.order) {
    kept->second = {job.order, std::move(*digest)};
  }
  changed_.notify_all();
}

// The raw SHA-256 of `file`; nothing when it cannot be read, the worker stops or `cancel` is set
// meanwhile.
std::optional<std::string> FileDigestWorker::digest_of(const std::filesystem::path& file,
                                                       std::vector<char>& block,
                                                       const std::atomic<bool>* cancel) {
  std::unique_ptr<std::FILE, FileCloser> in(platform::open_file(file, "rb"));
  if (!in)
    return std::nullopt;
  Sha256 digest;
  for (;;) {
    if (stopping_ || (cancel != nullptr && cancel->load()))
      return std::nullopt;
    const size_t count = std::fread(block.data(), 1, block.size(), in.get());
    digest.update(std::string_view(block.data(), count));
    if (count < block.size())
      break;
  }
  if (std::ferror(in.get()))
    return std::nullopt;
  return digest.digest();
}

}  // namespace korvale
