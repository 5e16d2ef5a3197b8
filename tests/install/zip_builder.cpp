/*
 * Makes ZIP archives for tests along two paths. write_zip() hands the entries to libzip, which
 * writes the file on closing, and then changes method fields on disk where libzip could not
 * compress as asked. raw_zip() lays out local headers, data and central directory itself and
 * returns a string, filling the directory from records kept while it wrote the entries.
 * patch_bytes(), set_declared_sizes() and truncate_file() alter a file that already exists, so
 * they run after it has been written. Headers are found by searching for their signature bytes,
 * not by parsing the archive.
 */
#include "install/zip_builder.h"

#include <openssl/sha.h>
#include <zip.h>
#include <zlib.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "support/temp_dir.h"

namespace korvale::test {
namespace {

// The message is the archive's last error, so this must directly follow the libzip call it judges.
// The handle is read on failure only, so it does not matter that a successful zip_close() has
// already freed it.
void check(bool ok, zip_t* archive, std::string_view what) {
  if (!ok)
    throw std::runtime_error(std::string(what) + ": " + zip_strerror(archive));
}

zip_int32_t method_code(ZipEntry::Method method) {
  switch (method) {
    case ZipEntry::Method::kStore:
      return ZIP_CM_STORE;
    case ZipEntry::Method::kBzip2:
      return ZIP_CM_BZIP2;
    case ZipEntry::Method::kDeflate:
      break;
  }
  return ZIP_CM_DEFLATE;
}

// Appends the low `width` bytes of `value`, lowest first, as ZIP stores numbers; higher bits are
// dropped. 0x5A21 with width 4 gives 21 5A 00 00.
void put(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i)
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Raw deflate data (no zlib wrapper), as ZIP archives hold it.
std::string raw_deflate(const std::string& content) {
  z_stream stream{};
  // The negative window size is what makes zlib leave out its header and checksum.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    throw std::runtime_error("deflateInit2");
  // deflateBound() gives the worst-case size for these settings, so one deflate() call with
  // Z_FINISH has room to reach the end of the stream.
  std::string out(deflateBound(&stream, content.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  // Trims the buffer to the bytes written. The result is tested after deflateEnd(), so the
  // stream's memory is released on failure too.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END)
    throw std::runtime_error("deflate");
  return out;
}

// What raw_zip() learns while writing an entry and needs again for its directory record. `entry`
// points into the caller's vector.
struct RawRecord {
  const RawZipEntry* entry;
  std::uint32_t crc;
  // Length of the data as written, which equals the content's size for a stored entry.
  std::uint64_t compressed;
  // Where the entry's local header begins, counted from the start of the archive.
  std::uint64_t offset;
};

// The fields from "version needed" to the extra length that local and central headers share.
std::string common_fields(const RawZipEntry& entry, const RawRecord& record,
                          const std::string& name, bool in_local_header) {
  // Only the local header is zeroed; the directory record carries the real values even when a
  // descriptor follows the data.
  const bool zeros = in_local_header && entry.descriptor;
  std::string out;
  put(out, 20, 2);  // version needed
  // Bit 3 announces the descriptor and is added to the caller's flags: 0x0800 with a descriptor
  // becomes 0x0808.
  put(out, entry.flags | (entry.descriptor ? 0x0008 : 0), 2);
  put(out, entry.deflate ? 8 : 0, 2);  // method
  put(out, 0x5A21, 4);                 // time and date
  put(out, zeros ? 0 : record.crc, 4);
  put(out, zeros ? 0 : record.compressed, 4);
  put(out,
      zeros ? 0 : entry.declared_size.value_or(static_cast<std::uint32_t>(entry.content.size())),
      4);
  put(out, name.size(), 2);
  put(out, entry.extra.size(), 2);
  return out;
}

// Marks the entry at `index` (in writing order) as compressed with `method` in its local and its
// central header, its data left as it is: the method of an entry the archive library here cannot
// compress with (the Windows build's has no bzip2). Entries' data must not hold header signatures.
void mark_method(const std::filesystem::path& archive, size_t index, zip_uint16_t method) {
  std::string bytes = read_file(archive);
  // The method field lies two bytes further into a central record, which has a "version made by"
  // field that local headers lack.
  for (const auto& [signature, offset] : {std::pair<std::string_view, size_t>{"PK\x03\x04", 8},
                                          std::pair<std::string_view, size_t>{"PK\x01\x02", 10}}) {
    size_t at = bytes.find(signature);
    // Steps over `index` earlier headers: index 0 takes the first match, index 2 the third.
    for (size_t skip = 0; skip < index && at != std::string::npos; ++skip)
      at = bytes.find(signature, at + 1);
    if (at == std::string::npos || at + offset + 2 > bytes.size())
      throw std::runtime_error("no header for the entry to mark");
    // Low byte first, so bzip2, method 12, is written as 0C 00.
    bytes[at + offset] = static_cast<char>(method & 0xFF);
    bytes[at + offset + 1] = static_cast<char>(method >> 8);
  }
  // Reached only when both headers were found, so a throw above leaves the file as it was.
  write_file(archive, bytes);
}

}  // namespace

std::string raw_zip(const std::vector<RawZipEntry>& entries,
                    const std::vector<size_t>& directory_order) {
  std::string out;
  std::vector<RawRecord> records;
  for (const RawZipEntry& entry : entries) {
    const std::string data = entry.deflate ? raw_deflate(entry.content) : entry.content;
    // The checksum covers the unpacked content, not `data`. The offset is right only because
    // nothing of this entry has been appended yet.
    RawRecord record{
        &entry,
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry.content.data()),
                                         static_cast<uInt>(entry.content.size()))),
        data.size(), out.size()};
    const std::string& local_name = entry.local_name.value_or(entry.name);
    put(out, 0x04034b50, 4);
    out += common_fields(entry, record, local_name, /*in_local_header=*/true);
    out += local_name + entry.extra + data;
    if (entry.descriptor) {
      put(out, 0x08074b50, 4);
      put(out, record.crc, 4);
      put(out, record.compressed, 4);
      // The true size, even when `declared_size` is set; with a descriptor that value shows in the
      // directory record alone.
      put(out, entry.content.size(), 4);
    }
    records.push_back(record);
  }
  // The order may leave entries out or repeat them: with three entries, {2, 0} lists two and
  // leaves the data of entry 1 in the archive, unlisted. An index out of range throws from
  // records.at() below.
  std::vector<size_t> order = directory_order;
  if (order.empty()) {
    for (size_t i = 0; i < entries.size(); ++i)
      order.push_back(i);
  }
  const std::uint64_t directory_start = out.size();
  for (size_t index : order) {
    const RawRecord& record = records.at(index);
    put(out, 0x02014b50, 4);
    put(out, 20, 2);  // version made by
    // Uses `name`, not `local_name`, which is how the two headers come to disagree.
    out += common_fields(*record.entry, record, record.entry->name, /*in_local_header=*/false);
    put(out, 0, 2);  // comment length
    put(out, 0, 2);  // disk
    put(out, 0, 2);  // internal attributes
    put(out, 0, 4);  // external attributes
    put(out, record.offset, 4);
    out += record.entry->name + record.entry->extra;
  }
  // Taken before the end record is appended, since that record is not part of the directory.
  const std::uint64_t directory_size = out.size() - directory_start;
  put(out, 0x06054b50, 4);
  put(out, 0, 4);  // disk numbers
  // Written twice, for this disk and for the whole archive. It counts directory records, not the
  // entries passed in.
  put(out, order.size(), 2);
  put(out, order.size(), 2);
  put(out, directory_size, 4);
  put(out, directory_start, 4);
  put(out, 0, 2);  // comment length
  return out;
}

std::string unicode_path_field(std::string_view header_name, std::string_view utf8_name) {
  std::string out;
  put(out, 0x7075, 2);
  // The length covers one version byte, four checksum bytes and the name: a 3-byte name gives 8.
  put(out, 5 + utf8_name.size(), 2);
  out += '\x01';
  put(out,
      crc32(0, reinterpret_cast<const Bytef*>(header_name.data()),
            static_cast<uInt>(header_name.size())),
      4);
  out += utf8_name;
  return out;
}

ZipEntry zip_file(std::string name, std::string content, ZipEntry::Method method) {
  ZipEntry entry;
  entry.name = std::move(name);
  entry.content = std::move(content);
  entry.method = method;
  return entry;
}

ZipEntry zip_encrypted_file(std::string name, std::string content) {
  ZipEntry entry = zip_file(std::move(name), std::move(content));
  entry.encrypted = true;
  return entry;
}

// The method stays at its default here, but write_zip() stores folders whatever it says.
ZipEntry zip_folder(std::string name) {
  ZipEntry entry;
  entry.name = std::move(name);
  entry.kind = ZipEntry::Kind::kFolder;
  return entry;
}

// Replaces an existing file. Names must differ, because libzip refuses to add a name twice without
// its overwrite flag; raw_zip() has no such limit.
void write_zip(const std::filesystem::path& archive, const std::vector<ZipEntry>& entries) {
  int code = 0;
  // The archive library takes UTF-8 names on Windows, which is what the path gives there.
  zip_t* zip = zip_open(archive.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (zip == nullptr)
    throw std::runtime_error("cannot create " + archive.string());
  std::vector<size_t> marked_bzip2;
  for (const ZipEntry& entry : entries) {
    zip_int64_t index = 0;
    if (entry.kind == ZipEntry::Kind::kFolder) {
      // The writer's own folder call appends "/"; a file entry keeps the name exactly.
      zip_source_t* empty = zip_source_buffer(zip, nullptr, 0, 0);
      index = zip_file_add(zip, entry.name.c_str(), empty, ZIP_FL_ENC_RAW);
      check(index >= 0, zip, "add folder");
      check(zip_set_file_compression(zip, index, ZIP_CM_STORE, 0) == 0, zip, "store folder");
      continue;
    }
    // libzip keeps a pointer to the content and reads it in zip_close(), so `entries` must stay
    // unchanged until then. The last 0 leaves ownership with the caller.
    zip_source_t* source = zip_source_buffer(zip, entry.content.data(), entry.content.size(), 0);
    index = zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
    check(index >= 0, zip, "add file");
    zip_int32_t method = method_code(entry.method);
    // Without bzip2 support the data goes in stored, and the header is marked afterwards. The
    // index fits mark_method() because a new archive numbers its entries in the order they are
    // added.
    if (method == ZIP_CM_BZIP2 && !zip_compression_method_supported(ZIP_CM_BZIP2, 1)) {
      marked_bzip2.push_back(static_cast<size_t>(index));
      method = ZIP_CM_STORE;
    }
    check(zip_set_file_compression(zip, index, method, 0) == 0, zip, "method");
    if (entry.encrypted) {
      check(zip_file_set_encryption(zip, index, ZIP_EM_TRAD_PKWARE, "secret") == 0, zip, "encrypt");
    }
  }
  // Compression and writing happen here, so errors in them surface now. The marking below has to
  // wait until the file exists.
  check(zip_close(zip) == 0, zip, "write");
  for (size_t index : marked_bzip2)
    mark_method(archive, index, ZIP_CM_BZIP2);
}

int patch_bytes(const std::filesystem::path& file, std::string_view from, std::string_view to) {
  // Equal lengths keep the offsets and sizes recorded in the archive valid.
  if (from.size() != to.size())
    throw std::invalid_argument("patch_bytes needs texts of equal length");
  std::string bytes = read_file(file);
  int count = 0;
  // The search resumes one byte on, in the changed text, so matches may overlap: "aa" to "ba" in
  // "aaa" gives "bba" and counts 2.
  for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1)) {
    bytes.replace(at, to.size(), to);
    ++count;
  }
  write_file(file, bytes);
  return count;
}

int set_declared_sizes(const std::filesystem::path& file, std::string_view name_prefix,
                       std::uint32_t size) {
  std::string bytes = read_file(file);
  // Reads a little-endian number from its top byte down: 1A 00 gives 26. at() throws when the
  // field lies beyond the file.
  const auto number = [&](size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width; i-- > 0;)
      value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return value;
  };
  // Overwrites in place, unlike the appending put() above, which it hides inside this function.
  const auto put = [&](size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
      bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  int count = 0;
  // Central directory records: signature PK\1\2; the name follows the 46-byte record.
  for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos;
       at = bytes.find("PK\x01\x02", at + 4)) {
    // The name length is at offset 28 of the record. The prefix is matched against the directory's
    // name, not the local header's.
    const std::string name = bytes.substr(at + 46, number(at + 28, 2));
    if (!name.starts_with(name_prefix))
      continue;
    put(at + 24, size);                  // uncompressed size in the directory record
    // Offset 42 holds the local header's position, and the size is 22 bytes into that header: a
    // header at 100 is changed at 122. A data descriptor is left alone.
    put(number(at + 42, 4) + 22, size);  // and in the entry's local header
    ++count;
  }
  write_file(file, bytes);
  return count;
}

// A size beyond the file's present length would extend it with zeros.
void truncate_file(const std::filesystem::path& file, std::uintmax_t size) {
  std::filesystem::resize_file(file, size);
}

// The version comes first here but second in the text, and package_bytes() takes the two the other
// way round. Values go in unescaped.
std::string manifest_xml(std::string_view version, std::string_view bundle_id) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ExtensionManifest Version=\"7.0\" "
      "ExtensionBundleId=\"{}\" ExtensionBundleVersion=\"{}\">\n</ExtensionManifest>\n",
      bundle_id, version);
}

// The payload is stored, so the package is larger than the payload whatever that holds.
std::string package_bytes(std::string_view bundle_id, std::string_view version,
                          const std::string& payload) {
  TempDir scratch;
  write_zip(scratch / "p.zxp",
            {zip_file("CSXS/manifest.xml", manifest_xml(version, bundle_id)),
             zip_file(fmt::format("v{}.bin", version), payload, ZipEntry::Method::kStore)});
  return read_file(scratch / "p.zxp");
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string hex;
  // Two digits per byte keep leading zeros: 10 becomes "0a".
  for (unsigned char byte : digest)
    hex += fmt::format("{:02x}", byte);
  return hex;
}

// A linear congruential generator; unsigned overflow wraps and is part of the calculation. Bits 16
// to 23 are taken because the lowest bits repeat after short cycles. Seed 1 steps to 1103527590,
// whose first byte is 0xC6.
std::string incompressible_bytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<char>(seed >> 16);
  }
  return bytes;
}

}  // namespace korvale::test
