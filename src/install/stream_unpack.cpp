/*
 * Unpacks a ZIP archive while its bytes arrive: feed() hands them to the step of the current
 * stage, which takes what it needs and moves the stage on. An entry goes from header to data,
 * through the descriptor if its sizes follow the data, and back to the next header, until a
 * signature of the central directory ends the entries. File contents pass through output(), which
 * counts, limits and checksums them. Each finished entry leaves a record for agrees_with() to
 * compare at the end. After stop() no more bytes are taken.
 */
#include "install/stream_unpack.h"

#include <zlib.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "common/text.h"
#include "install/entry_path.h"
#include "install/zip_records.h"
#include "platform/platform.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;

using zip::kCentralSignature;
using zip::kDescriptorFlag;
using zip::kDescriptorSignature;
using zip::kEncryptedFlags;
using zip::kEndSignature;
using zip::kLocalSignature;
using zip::kZip64EndSignature;
using zip::little_endian;

constexpr size_t kSignatureSize = 4;
// The longest descriptor (signature, checksum, two 8-byte sizes) and the next signature.
constexpr size_t kDescriptorLookahead = 24 + kSignatureSize;

constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;

constexpr size_t kBlock = 64 * 1024;

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

}  // namespace

// inflateEnd() frees what zlib allocated behind the stream, so it must come before the delete.
void StreamUnpacker::InflaterEnd::operator()(z_stream_s* stream) const {
  inflateEnd(stream);
  delete stream;
}

StreamUnpacker::StreamUnpacker(fs::path folder, std::uint64_t byte_limit)
    : folder_(std::move(folder)), byte_limit_(byte_limit) {}

StreamUnpacker::~StreamUnpacker() = default;

void StreamUnpacker::limit_to(std::uint64_t byte_limit) {
  byte_limit_ = std::min(byte_limit_, byte_limit);
  // Keeps reserved_ at or below byte_limit_ while the unpack runs, which the subtractions
  // byte_limit_ - reserved_ rely on; otherwise they would wrap to a huge number. With 60 bytes
  // reserved, a new limit of 50 stops the unpack.
  if (reserved_ > byte_limit_)
    stop(fmt::format("the unpack passes the limit of {} bytes", byte_limit_));
}

void StreamUnpacker::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    switch (stage_) {
      case Stage::kHeader:
        take_header(bytes);
        break;
      case Stage::kData:
        take_data(bytes);
        break;
      case Stage::kDescriptor:
        take_descriptor(bytes);
        break;
      case Stage::kDirectory:  // what follows the entries is read from the finished file
      case Stage::kStopped:
        return;
    }
  }
}

// Gathers bytes into pending_ until it holds `size`; true once it does.
bool StreamUnpacker::fill(std::string_view& bytes, size_t size) {
  // Takes no byte beyond `size`, so the rest stays in `bytes` for the next step. If 3 bytes of a
  // signature arrive, they are kept and the answer is false; the next call takes 1 more. When
  // pending_ already holds enough, as when a half-gathered header is resumed, nothing is taken.
  const size_t wanted = size > pending_.size() ? size - pending_.size() : 0;
  const size_t taken = std::min(wanted, bytes.size());
  pending_.append(bytes.substr(0, taken));
  bytes.remove_prefix(taken);
  offset_ += taken;
  return pending_.size() >= size;
}

void StreamUnpacker::take_header(std::string_view& bytes) {
  if (!fill(bytes, kSignatureSize))
    return;
  const auto signature = static_cast<std::uint32_t>(little_endian(pending_, 0, 4));
  if (signature == kCentralSignature || signature == kEndSignature ||
      signature == kZip64EndSignature) {
    stage_ = Stage::kDirectory;
    return;
  }
  if (signature != kLocalSignature) {
    stop(fmt::format("no local header at offset {}", offset_ - pending_.size()));
    return;
  }
  if (!fill(bytes, zip::kLocalHeaderSize))
    return;
  // The length of the variable part is read from the fixed part, so the fixed part must be
  // complete first.
  if (!fill(bytes, zip::kLocalHeaderSize + zip::local_header_tail(pending_)))
    return;
  begin_entry();
}

void StreamUnpacker::begin_entry() {
  // offset_ already counts the gathered header, so taking its length off gives the header's start,
  // the offset the central directory lists.
  entry_ = zip::read_local_header(pending_, offset_ - pending_.size());
  descriptor_ = (entry_.flags & kDescriptorFlag) != 0;
  // Must stay the first check: the messages and steps below dereference entry_.text.
  if (!entry_.text)
    return stop(fmt::format("entry {} is flagged as UTF-8 but is not", utf8_lossy(entry_.name)));

  const std::string& name = *entry_.text;
  if ((entry_.flags & kEncryptedFlags) != 0)
    return stop(fmt::format("entry {} is encrypted", name));
  if (entry_.method != kStored && entry_.method != kDeflated)
    return stop(fmt::format("entry {} uses method {}", name, entry_.method));
  // Deflate data marks its own end. Stored data does not, and a signature found in it could just
  // as well be file content.
  if (descriptor_ && entry_.method != kDeflated)
    return stop(fmt::format("stored entry {} gives its sizes after its data", name));
  if (!descriptor_ && !entry_.fields_known)
    return stop(fmt::format("entry {} has no ZIP64 sizes", name));

  pending_.clear();
  stage_ = Stage::kData;
  compressed_left_ = entry_.compressed_size;
  compressed_seen_ = 0;
  written_ = 0;
  crc_ = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  stream_ended_ = false;
  open_target();
  if (stopped())
    return;
  // The data of a skipped entry of known size is passed over; otherwise it is inflated, also
  // when nothing is written, to find where it ends.
  inflating_ = entry_.method == kDeflated && (descriptor_ || out_);
  if (inflating_) {
    if (!inflater_) {
      // The zeroed struct makes zlib use its default allocator. Negative window bits select raw
      // deflate, as ZIP entries carry no zlib header. Later entries only reset this state.
      inflater_.reset(new z_stream_s{});
      if (inflateInit2(inflater_.get(), -MAX_WBITS) != Z_OK) {
        inflater_.reset();
        return stop("the inflater could not start");
      }
    } else if (inflateReset(inflater_.get()) != Z_OK) {
      return stop("the inflater could not restart");
    }
  }
  // An entry without data ends here, since take_data() would otherwise run on bytes of the next
  // header. A deflated file declared with 0 compressed bytes is stopped by end_entry(), as its
  // stream never ended.
  if (!descriptor_ && compressed_left_ == 0)
    end_entry();
}

// Makes the entry's folder, or opens its file; a skipped entry gets neither.
void StreamUnpacker::open_target() {
  const std::string& name = *entry_.text;
  // Returning with out_ empty is what marks an entry as skipped; it still gets a record, because
  // the central directory lists it too.
  if (entry_.name.find('\0') != std::string::npos)
    return;
  const auto relative = entry_relative_path(name);
  if (!relative)
    return;
  if (auto device = windows_device_component(*relative))
    return stop(fmt::format("entry {} is named after the Windows device {}", name, *device));
  const fs::path target = folder_ / *relative;
  std::error_code error;
  if (!name.empty() && is_separator(name.back())) {
    fs::create_directories(target, error);
    if (error)
      stop(fmt::format("folder {} cannot be made: {}", name, error.message()));
    return;
  }
  if (!descriptor_) {
    // A known size is reserved whole before the file is opened. With a limit of 100 and 70
    // reserved, an entry of 40 stops as 40 > 30; subtracting avoids the overflow that adding a
    // huge declared size could cause.
    if (entry_.size > byte_limit_ - reserved_)
      return stop(fmt::format("entry {} passes the limit of {} bytes", name, byte_limit_));
    reserved_ += entry_.size;
  }
  fs::create_directories(target.parent_path(), error);
  out_.reset(error ? nullptr : platform::open_file(target, "wb"));
  if (!out_)
    return stop(fmt::format("file {} cannot be written", name));
  out_file_ = target;
  out_path_ = generic_path_text(*relative);
  write_buffer_.resize(kBlock);
  std::setvbuf(out_.get(), write_buffer_.data(), _IOFBF, write_buffer_.size());
}

void StreamUnpacker::take_data(std::string_view& bytes) {
  if (descriptor_) {
    const size_t used = inflate_piece(bytes);
    // Without this stop, feed() would offer the same bytes again without end.
    if (used == 0 && !stream_ended_ && !stopped())
      return stop(fmt::format("the deflate data of {} makes no progress", *entry_.text));
    bytes.remove_prefix(used);
    offset_ += used;
    compressed_seen_ += used;
    if (stream_ended_ && !stopped())
      stage_ = Stage::kDescriptor;
    return;
  }
  const auto length = static_cast<size_t>(std::min<std::uint64_t>(compressed_left_, bytes.size()));
  const std::string_view piece = bytes.substr(0, length);
  bytes.remove_prefix(length);
  offset_ += length;
  compressed_left_ -= length;
  compressed_seen_ += length;
  if (inflating_) {
    // Data left over after the deflate stream's end is an error here, whether it comes in this
    // piece or a later one. If inflate_piece() has already stopped, its own reason stays.
    if (stream_ended_ || inflate_piece(piece) != piece.size())
      return stop(fmt::format("the deflate data of {} ends before the entry", *entry_.text));
  } else if (out_) {
    output(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
  }
  if (!stopped() && compressed_left_ == 0)
    end_entry();
}

// Inflates from `piece` until it is used up or the deflate stream ends; answers the bytes used.
size_t StreamUnpacker::inflate_piece(std::string_view piece) {
  z_stream_s& stream = *inflater_;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
  stream.avail_in = static_cast<uInt>(piece.size());
  block_.resize(kBlock);
  // Goes on while input is left or the block came out full, since a full block can mean that zlib
  // still holds output. If it held none, the extra round ends with Z_BUF_ERROR and writes nothing.
  do {
    stream.next_out = block_.data();
    stream.avail_out = static_cast<uInt>(block_.size());
    const int result = inflate(&stream, Z_NO_FLUSH);
    output(block_.data(), block_.size() - stream.avail_out);
    if (stopped())
      break;
    if (result == Z_STREAM_END) {
      stream_ended_ = true;
      break;
    }
    if (result == Z_BUF_ERROR)
      break;  // everything given is used; more is needed
    if (result != Z_OK) {
      stop(fmt::format("the deflate data of {} is damaged", *entry_.text));
      break;
    }
  } while (stream.avail_in > 0 || stream.avail_out == 0);
  return piece.size() - stream.avail_in;
}

void StreamUnpacker::output(const unsigned char* data, size_t size) {
  if (size == 0)
    return;
  written_ += size;
  if (!descriptor_ && written_ > entry_.size)
    return stop(fmt::format("entry {} unpacks to more than it declares", *entry_.text));
  // Also bounds a skipped entry, which reserves nothing but is inflated to find its end.
  if (descriptor_ && written_ > byte_limit_)
    return stop(fmt::format("entry {} passes the limit of {} bytes", *entry_.text, byte_limit_));
  crc_ = static_cast<std::uint32_t>(crc32(crc_, data, static_cast<uInt>(size)));
  if (!out_)
    return;
  if (descriptor_) {
    if (size > byte_limit_ - reserved_)
      return stop(fmt::format("entry {} passes the limit of {} bytes", *entry_.text, byte_limit_));
    reserved_ += size;
  }
  if (std::fwrite(data, 1, size, out_.get()) != size)
    return stop(fmt::format("file {} cannot be written", *entry_.text));
  unpacked_ += size;
}

// The end of an entry of known sizes: a written file must match its header.
void StreamUnpacker::end_entry() {
  // All compressed bytes are used at this point, so a stream that has not ended was cut short.
  if (inflating_ && !stream_ended_)
    return stop(fmt::format("the deflate data of {} does not end with the entry", *entry_.text));
  if (out_ && (written_ != entry_.size || crc_ != entry_.crc32))
    return stop(fmt::format("entry {} does not match its header", *entry_.text));
  if (!close_file())
    return;
  records_.push_back(std::move(entry_));
  stage_ = Stage::kHeader;
}

// The descriptor after deflate data: with or without its signature, with 4- or 8-byte sizes.
// The one whose values match the data and which is followed by the next header's signature is
// taken; the bytes gathered past it are the next header's start.
void StreamUnpacker::take_descriptor(std::string_view& bytes) {
  if (!fill(bytes, kDescriptorLookahead))
    return;
  const std::string_view gathered = pending_;
  for (const bool signed_form : {true, false}) {
    for (const size_t width : {size_t{4}, size_t{8}}) {
      const size_t at = signed_form ? kSignatureSize : 0;
      // Signed with 4-byte sizes this is 4 + 4 + 8 = 16, so the next signature is read at 16 and
      // 12 of the 28 gathered bytes belong to what follows. The longest form is 24 and leaves just
      // that signature.
      const size_t length = at + 4 + 2 * width;
      if (signed_form && little_endian(gathered, 0, 4) != kDescriptorSignature)
        continue;
      const auto next = static_cast<std::uint32_t>(little_endian(gathered, length, 4));
      if (little_endian(gathered, at, 4) != crc_ ||
          little_endian(gathered, at + 4, width) != compressed_seen_ ||
          little_endian(gathered, at + 4 + width, width) != written_ ||
          (next != kLocalSignature && next != kCentralSignature)) {
        continue;
      }
      // The local header did not hold these values; filled in from the data, they let
      // agrees_with() compare this entry like the others.
      entry_.crc32 = crc_;
      entry_.compressed_size = compressed_seen_;
      entry_.size = written_;
      if (!close_file())
        return;
      records_.push_back(std::move(entry_));
      // A copy, because `gathered` views pending_, which is cleared next. The bytes are taken off
      // offset_ since feed() counts them again. At most 16 are left over (the 12-byte form), too
      // few for a whole local header, so this nested feed() cannot begin another entry.
      const std::string rest(gathered.substr(length));
      pending_.clear();
      offset_ -= rest.size();
      stage_ = Stage::kHeader;
      feed(rest);
      return;
    }
  }
  stop(fmt::format("the data descriptor of {} does not match its data", *entry_.text));
}

bool StreamUnpacker::close_file() {
  if (!out_)
    return true;
  // The last buffered bytes may reach the disk only now, so a full disk can show up here first.
  // release() keeps the deleter from closing the file a second time.
  if (std::fclose(out_.release()) != 0) {
    stop(fmt::format("file {} cannot be written", *entry_.text));
    return false;
  }
  digest_written_file(std::move(out_path_), std::move(out_file_));
  return true;
}

// Hands a closed file to the digest thread once the signature file has been written; until then
// keeps it for that moment.
void StreamUnpacker::digest_written_file(std::string name, fs::path file) {
  if (digests_) {
    digests_->add(std::move(name), std::move(file));
    return;
  }
  const bool signature = platform::compare_file_names(name, kSignaturePath) == 0;
  // Added before the check, so that the signature file itself is handed to the worker along with
  // the files before it.
  undigested_.emplace_back(std::move(name), std::move(file));
  if (!signature)
    return;
  digests_ = std::make_unique<FileDigestWorker>();
  for (auto& [written, path] : undigested_)
    digests_->add(std::move(written), std::move(path));
  undigested_.clear();
  undigested_.shrink_to_fit();
}

WrittenDigests StreamUnpacker::take_written_digests(const std::atomic<bool>* cancel) {
  if (!digests_)
    return {};
  std::optional<WrittenDigests> digests = digests_->finish(cancel);
  digests_.reset();
  return digests ? std::move(*digests) : WrittenDigests{};
}

void StreamUnpacker::stop(std::string reason) {
  // Keeps the first reason; later calls, often a result of the first problem, change nothing.
  if (stopped())
    return;
  // Closes a half-written file but leaves it in the folder, as it does the files already unpacked.
  out_.reset();
  digests_.reset();
  stage_ = Stage::kStopped;
  stop_reason_ = std::move(reason);
}

bool StreamUnpacker::agrees_with(const std::vector<CentralEntry>& directory) {
  if (stopped())
    return false;
  // Only a signature of the central directory sets kDirectory, so an archive cut off between two
  // entries fails here as well.
  if (stage_ != Stage::kDirectory) {
    stop("the archive ends inside an entry");
    return false;
  }
  if (directory.size() != records_.size()) {
    stop(fmt::format("the central directory lists {} entries, the local headers {}",
                     directory.size(), records_.size()));
    return false;
  }
  // Compared position by position: a directory that lists the same entries in another order does
  // not agree.
  for (size_t i = 0; i < directory.size(); ++i) {
    const CentralEntry& listed = directory[i];
    const zip::EntryRecord& unpacked = records_[i];
    if (listed.local_header_offset != unpacked.local_header_offset ||
        listed.name != unpacked.name || listed.method != unpacked.method ||
        (listed.flags & kEncryptedFlags) != 0 || listed.crc32 != unpacked.crc32 ||
        listed.compressed_size != unpacked.compressed_size || listed.size != unpacked.size ||
        listed.text != unpacked.text) {
      stop(fmt::format("central directory entry {} ({}) differs from its local header", i,
                       utf8_lossy(listed.name)));
      return false;
    }
  }
  return true;
}

}  // namespace korvale
