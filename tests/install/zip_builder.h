// Builds real ZIP archives for the install tests with the archive library's writer, so entry
// names, compression methods and encryption can be set to anything a hostile package could hold.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvale::test {

struct ZipEntry {
  enum class Kind { kFile, kFolder };
  enum class Method { kDeflate, kStore, kBzip2 };

  std::string name;  // stored exactly as given
  std::string content;
  Kind kind = Kind::kFile;
  Method method = Method::kDeflate;
  bool encrypted = false;
};

// A file entry, deflated unless `method` says otherwise.
ZipEntry zip_file(std::string name, std::string content,
                  ZipEntry::Method method = ZipEntry::Method::kDeflate);
// A file entry encrypted with the traditional PKWARE scheme.
ZipEntry zip_encrypted_file(std::string name, std::string content);
// A folder entry; `name` should end in "/" or "\".
ZipEntry zip_folder(std::string name);

// Writes `entries` as a ZIP archive to `archive`, in the given order. Throws on failure.
void write_zip(const std::filesystem::path& archive, const std::vector<ZipEntry>& entries);

// An entry of an archive written byte by byte by raw_zip(), for layouts the writer above never
// makes.
struct RawZipEntry {
  std::string name;
  std::string content;
  bool deflate = true;
  // The checksum and sizes follow the data in a data descriptor (with its signature); the local
  // header holds zeros for them.
  bool descriptor = false;
  // The local header's name, when it is to differ from the central directory's.
  std::optional<std::string> local_name = std::nullopt;
  // The size both headers declare for the contents, when it is to differ from the truth.
  std::optional<std::uint32_t> declared_size = std::nullopt;
  // General-purpose flags both headers carry besides the descriptor's (0x0800: the name is UTF-8).
  std::uint16_t flags = 0;
  // The extra fields both headers carry, as bytes.
  std::string extra = {};
};

// An Info-ZIP Unicode Path extra field (0x7075, version 1) giving `utf8_name` for the header name
// `header_name`, whose CRC-32 it carries.
std::string unicode_path_field(std::string_view header_name, std::string_view utf8_name);

// The bytes of a ZIP archive of `entries`, stored in the given order; the central directory lists
// them in `directory_order` (indexes into `entries`), or in the same order when that is empty.
std::string raw_zip(const std::vector<RawZipEntry>& entries,
                    const std::vector<size_t>& directory_order = {});

// Replaces every occurrence of `from` in the file by `to` (same length). Returns how many it
// replaced. Used to put bytes the writer refuses (a NUL in a name) into an archive.
int patch_bytes(const std::filesystem::path& file, std::string_view from, std::string_view to);

// Sets the unpacked size that every entry whose name begins with `name_prefix` declares (in its
// directory record and its local header) to `size`, whatever its data holds. Returns how many
// entries it changed.
int set_declared_sizes(const std::filesystem::path& file, std::string_view name_prefix,
                       std::uint32_t size);

// Cuts the file down to `size` bytes.
void truncate_file(const std::filesystem::path& file, std::uintmax_t size);

// A CEP manifest of `bundle_id` declaring `version`.
std::string manifest_xml(std::string_view version, std::string_view bundle_id = "com.korvale.test");

// The bytes of a package of `bundle_id` at `version`: its manifest and a stored file
// "v<version>.bin" holding `payload`, so the installed version shows on disk.
std::string package_bytes(std::string_view bundle_id, std::string_view version,
                          const std::string& payload);

// The SHA-256 digest of `bytes` as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// `size` bytes that do not compress, the same for the same `seed`: a package made of them is as
// large as its content.
std::string incompressible_bytes(size_t size, unsigned seed);

}  // namespace korvale::test
