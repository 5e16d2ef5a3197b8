// StreamUnpacker: unpacks a ZIP archive into a folder from its bytes as they arrive, entry by
// entry in local-header order, so that an install unpacks while its package downloads.
// It trusts nothing it has read until the archive is complete: agrees_with() then compares every
// entry it unpacked with the archive's central directory (the record the archive reader and the
// unpack from the finished file go by), and only when they agree may the folder be used.
// What it cannot unpack safely from the local headers alone makes it stop for good, and the
// caller unpacks from the finished file instead: an entry whose sizes follow its data while its
// method gives no end of its own (stored), an encrypted entry, a method other than stored and
// deflate, a name flagged as UTF-8 that is not, data that is damaged or
// does not match its header, a file that cannot be written, more than the allowed bytes in all,
// anything but a local header where the next entry should begin.
// Names follow the unpack's rules (entry_relative_path(); a name with a NUL is skipped), folders
// are made for names ending in "/" or "\", and every file is written whole before the next entry.
// Once it has written the package's signature file (kSignaturePath), it takes the digest of every
// file it has written and writes from then on, on a thread of its own (FileDigestWorker), for the
// signature check; an unsigned package has none taken.
// Memory: one inflate state, a 64 KiB output block and write buffer, the headers of one entry,
// one record and one path per entry, and the digest thread's block.
// Thread-safety: used by one thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "install/file_digest_worker.h"
#include "install/zip_central_directory.h"
#include "trust/package_signature.h"

struct z_stream_s;  // zlib's inflate state

namespace korvale {

class StreamUnpacker {
 public:
  // Unpacks into `folder`, which exists and is empty, writing at most `byte_limit` bytes of file
  // contents in all.
  StreamUnpacker(std::filesystem::path folder, std::uint64_t byte_limit);
  ~StreamUnpacker();
  StreamUnpacker(const StreamUnpacker&) = delete;
  StreamUnpacker& operator=(const StreamUnpacker&) = delete;

  // Takes the archive's next bytes. Never fails: a problem stops the unpack (stopped()).
  void feed(std::string_view bytes);

  // Lowers the bytes of file contents the unpack may write in all to `byte_limit` (a limit is
  // never raised); an unpack that has already written or reserved more stops now.
  void limit_to(std::uint64_t byte_limit);

  // Whether the unpack stopped, and why (a text for tests and the log).
  bool stopped() const { return stage_ == Stage::kStopped; }
  const std::string& stop_reason() const { return stop_reason_; }

  // Once the whole archive has been fed: true when every entry up to the central directory was
  // unpacked and `directory` lists exactly these entries, in the same order, with the same
  // local-header offsets, names, methods, checksums and sizes, none of them encrypted. Otherwise
  // false, and the unpack counts as stopped, with the reason.
  bool agrees_with(const std::vector<CentralEntry>& directory);

  // The bytes of file contents written so far.
  std::uint64_t unpacked_bytes() const { return unpacked_; }

  // Once the whole archive has been fed: the SHA-256 of each file written, by its path in the
  // folder, so that a signature check need not read the files back. Waits for the digest thread
  // to read the last files. Empty when no signature file was written, when a file could not be
  // read back, or when `cancel` (if given) is set meanwhile. Call once.
  WrittenDigests take_written_digests(const std::atomic<bool>* cancel = nullptr);

 private:
  enum class Stage { kHeader, kData, kDescriptor, kDirectory, kStopped };

  // What an entry's local header says, and what its data turned out to be.

  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  bool fill(std::string_view& bytes, size_t size);
  void take_header(std::string_view& bytes);
  void begin_entry();
  void open_target();
  void take_data(std::string_view& bytes);
  size_t inflate_piece(std::string_view piece);
  void output(const unsigned char* data, size_t size);
  void end_entry();
  void take_descriptor(std::string_view& bytes);
  bool close_file();
  void digest_written_file(std::string name, std::filesystem::path file);
  void stop(std::string reason);

  const std::filesystem::path folder_;
  std::uint64_t byte_limit_;
  Stage stage_ = Stage::kHeader;
  std::string stop_reason_;
  std::uint64_t offset_ = 0;  // archive bytes taken so far
  std::string pending_;       // a header or descriptor being gathered
  std::vector<zip::EntryRecord> records_;
  std::uint64_t reserved_ = 0;  // bytes of file contents allowed for so far
  std::uint64_t unpacked_ = 0;

  // The entry being unpacked.
  zip::EntryRecord entry_;
  bool descriptor_ = false;  // sizes and checksum follow the data
  bool inflating_ = false;
  bool stream_ended_ = false;
  std::uint64_t compressed_left_ = 0;
  std::uint64_t compressed_seen_ = 0;
  std::uint64_t written_ = 0;
  std::uint32_t crc_ = 0;
  std::unique_ptr<std::FILE, FileCloser> out_;
  std::filesystem::path out_file_;  // the file being written
  std::string out_path_;            // its path in the folder, with "/"

  // The files written before the signature file, until it is written; then the thread that takes
  // the digests of those and of every file written after.
  std::vector<std::pair<std::string, std::filesystem::path>> undigested_;
  std::unique_ptr<FileDigestWorker> digests_;

  struct InflaterEnd {
    void operator()(z_stream_s* stream) const;
  };
  std::unique_ptr<z_stream_s, InflaterEnd> inflater_;
  std::vector<unsigned char> block_;
  std::vector<char> write_buffer_;
};

}  // namespace korvale
