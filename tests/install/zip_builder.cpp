#include "install/zip_builder.h"

#include <zip.h>

#include <stdexcept>

#include "support/temp_dir.h"

namespace korvale::test {
namespace {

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

}  // namespace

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

ZipEntry zip_folder(std::string name) {
  ZipEntry entry;
  entry.name = std::move(name);
  entry.kind = ZipEntry::Kind::kFolder;
  return entry;
}

void write_zip(const std::filesystem::path& archive, const std::vector<ZipEntry>& entries) {
  int code = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (zip == nullptr)
    throw std::runtime_error("cannot create " + archive.string());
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
    zip_source_t* source = zip_source_buffer(zip, entry.content.data(), entry.content.size(), 0);
    index = zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
    check(index >= 0, zip, "add file");
    check(zip_set_file_compression(zip, index, method_code(entry.method), 0) == 0, zip, "method");
    if (entry.encrypted) {
      check(zip_file_set_encryption(zip, index, ZIP_EM_TRAD_PKWARE, "secret") == 0, zip, "encrypt");
    }
  }
  check(zip_close(zip) == 0, zip, "write");
}

int patch_bytes(const std::filesystem::path& file, std::string_view from, std::string_view to) {
  if (from.size() != to.size())
    throw std::invalid_argument("patch_bytes needs texts of equal length");
  std::string bytes = read_file(file);
  int count = 0;
  for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1)) {
    bytes.replace(at, to.size(), to);
    ++count;
  }
  write_file(file, bytes);
  return count;
}

void truncate_file(const std::filesystem::path& file, std::uintmax_t size) {
  std::filesystem::resize_file(file, size);
}

std::string manifest_xml(std::string_view version) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<ExtensionManifest Version=\"7.0\" ExtensionBundleId=\"com.korvale.test\" "
         "ExtensionBundleVersion=\"" +
         std::string(version) + "\">\n</ExtensionManifest>\n";
}

}  // namespace korvale::test
