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
    queue_.emplace_back(std::move(name), std::move(file));
  }
  changed_.notify_all();
}

std::optional<WrittenDigests> FileDigestWorker::finish(const std::atomic<bool>* cancel) {
  const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
  std::unique_lock lock(mutex_);
  while ((!queue_.empty() || busy_) && !cancelled())
    changed_.wait_for(lock, kCancelPoll);
  if (failed_ || cancelled())
    return std::nullopt;
  return std::move(digests_);
}

void FileDigestWorker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_)
      return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    std::optional<std::string> digest = digest_of(job.second);
    lock.lock();
    busy_ = false;
    if (digest) {
      digests_[std::move(job.first)] = std::move(*digest);
    } else {
      failed_ = true;
      queue_.clear();
    }
    changed_.notify_all();
  }
}

// The raw SHA-256 of `file`; nothing when it cannot be read or the worker stops meanwhile.
std::optional<std::string> FileDigestWorker::digest_of(const std::filesystem::path& file) {
  std::unique_ptr<std::FILE, FileCloser> in(platform::open_file(file, "rb"));
  if (!in)
    return std::nullopt;
  Sha256 digest;
  for (;;) {
    if (stopping_)
      return std::nullopt;
    const size_t count = std::fread(block_.data(), 1, block_.size(), in.get());
    digest.update(std::string_view(block_.data(), count));
    if (count < block_.size())
      break;
  }
  if (std::ferror(in.get()))
    return std::nullopt;
  return digest.digest();
}

}  // namespace korvale
