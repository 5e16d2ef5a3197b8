#include "install/extract_package.h"

#include <zip.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/text.h"
#include "install/zip_central_directory.h"
#include "platform/platform.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;

constexpr size_t kCopyBlock = 8192;
// The streams on both sides buffer more than one block, so that the copy through the small block
// costs a system call per 64 KiB rather than per 8 KiB.
constexpr size_t kStreamBuffer = 64 * 1024;

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// A failure that the operating system reported through the reader keeps the system's text.
std::optional<CommandError> system_failure(const zip_error_t* error) {
  if (zip_error_system_type(error) != ZIP_ET_SYS)
    return std::nullopt;
  return CommandError::io(platform::system_error_text(zip_error_code_system(error)));
}

CommandError archive_failure(zip_error_t* error) {
  if (auto system = system_failure(error))
    return *system;
  return CommandError::zip(zip_error_strerror(error));
}

// Opening an entry fails as the archive's fault; reading its data fails as damaged data.
CommandError entry_failure(zip_error_t* error, std::string_view name, bool reading) {
  if (auto system = system_failure(error))
    return *system;
  std::string text = fmt::format("{} in entry {}", zip_error_strerror(error), name);
  return reading ? CommandError::io(std::move(text)) : CommandError::zip(std::move(text));
}

// The C library leaves its reason in errno when a stream cannot open or write.
CommandError errno_failure() {
  const int code = errno != 0 ? errno : EIO;
  return platform::io_error(std::error_code(code, std::generic_category()));
}

// True when the relative paths `a` and `b` name one file: name by name as the file system tells
// names apart (on Windows without regard to letter case).
bool same_file(const fs::path& a, const fs::path& b) {
  auto a_name = a.begin();
  auto b_name = b.begin();
  for (; a_name != a.end() && b_name != b.end(); ++a_name, ++b_name) {
    if (platform::compare_file_names(path_text(*a_name), path_text(*b_name)) != 0)
      return false;
  }
  return a_name == a.end() && b_name == b.end();
}

// Opens the archive over a stdio stream of our own, so that its read buffer can be sized.
// REQUIRES: `read_buffer` outlives the archive.
Result<Archive> open_archive(const fs::path& package, std::vector<char>& read_buffer) {
  errno = 0;
  std::FILE* file = platform::open_file(package, "rb");
  if (file == nullptr)
    return errno_failure();
  std::setvbuf(file, read_buffer.data(), _IOFBF, read_buffer.size());
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
  if (source == nullptr) {
    std::fclose(file);
    CommandError failure = archive_failure(&error);
    zip_error_fini(&error);
    return failure;
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    zip_source_free(source);  // also closes the file
    CommandError failure = archive_failure(&error);
    zip_error_fini(&error);
    return failure;
  }
  zip_error_fini(&error);
  return Archive(archive);
}

Result<void> check_entry_readable(const zip_stat_t& stat, std::string_view name) {
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
    return CommandError::zip(fmt::format("encrypted entry {} is not supported", name));
  if ((stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method != ZIP_CM_STORE &&
      stat.comp_method != ZIP_CM_DEFLATE) {
    return CommandError::zip(
        fmt::format("compression method {} of entry {} is not supported", stat.comp_method, name));
  }
  return {};
}

Result<void> create_folders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error)
    return platform::io_error(error);
  return {};
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using OutputFile = std::unique_ptr<std::FILE, FileCloser>;

// Copies one file entry, never more than the `declared` size its directory record gives: the
// free-space check before the unpack counted on that size, so an entry that unpacks to more (a
// deflate stream can grow a thousandfold) is stopped as soon as it passes it.
bool is_set(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load();
}

Result<void> copy_entry(zip_file_t* entry, const fs::path& target, std::string_view name,
                        std::uint64_t declared, std::vector<char>& write_buffer,
                        const std::atomic<bool>* cancel) {
  if (auto parent = create_folders(target.parent_path()); !parent)
    return parent;
  errno = 0;
  OutputFile out(platform::open_file(target, "wb"));
  if (!out)
    return errno_failure();
  std::setvbuf(out.get(), write_buffer.data(), _IOFBF, write_buffer.size());
  char block[kCopyBlock];
  std::uint64_t written = 0;
  for (;;) {
    if (is_set(cancel))
      return CommandError::cancelled();
    const zip_int64_t count = zip_fread(entry, block, sizeof block);
    if (count < 0)
      return entry_failure(zip_file_get_error(entry), name, /*reading=*/true);
    if (count == 0)
      break;
    written += static_cast<std::uint64_t>(count);
    if (written > declared) {
      return CommandError::zip(fmt::format("entry {} unpacks to more than the {} it declares", name,
                                           byte_size_text(declared)));
    }
    if (std::fwrite(block, 1, static_cast<size_t>(count), out.get()) != static_cast<size_t>(count))
      return errno_failure();
  }
  errno = 0;
  if (std::fclose(out.release()) != 0)
    return errno_failure();
  return {};
}

// The directory's records, when they match the reader's entries one for one: the raw name bytes
// (the reader replaces a NUL in a name, so the bytes decide that rule) and the name's text.
using DirectoryNames = std::optional<std::vector<CentralEntry>>;

DirectoryNames directory_names(const fs::path& package, zip_t* archive) {
  auto names = read_central_directory_names(package);
  if (names && names->size() != static_cast<size_t>(zip_get_num_entries(archive, 0)))
    names.reset();
  return names;
}

// The name of the entry at `index` as UTF-8, read as the unpack while downloading reads it, so
// that both unpacks write the same files; the reader's own guess only when the directory could
// not be read here.
Result<std::string> entry_name(zip_t* archive, zip_uint64_t index, const DirectoryNames& names) {
  if (names) {
    const CentralEntry& record = (*names)[index];
    if (!record.text) {
      return CommandError::zip(
          fmt::format("entry {} is flagged as UTF-8 but is not", utf8_lossy(record.name)));
    }
    return *record.text;
  }
  const char* name = zip_get_name(archive, index, 0);
  if (name == nullptr)
    return CommandError::zip(zip_strerror(archive));
  return std::string(name);
}

// Where the entry unpacks to, or nothing when it is skipped.
std::optional<fs::path> unpacked_path(const std::string& name, zip_uint64_t index,
                                      const DirectoryNames& names) {
  if (names && (*names)[index].name.find('\0') != std::string::npos)
    return std::nullopt;
  return entry_relative_path(name);
}

Result<std::string> read_entry(zip_t* archive, zip_uint64_t index) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0)
    return CommandError::zip(zip_strerror(archive));
  const std::string name = stat.name != nullptr ? stat.name : "";
  if (auto readable = check_entry_readable(stat, name); !readable)
    return std::move(readable).error();
  if ((stat.valid & ZIP_STAT_SIZE) && stat.size > kMaxReadEntrySize)
    return CommandError::zip(fmt::format("entry {} is too large to read", name));
  Entry entry(zip_fopen_index(archive, index, 0));
  if (!entry)
    return entry_failure(zip_get_error(archive), name, /*reading=*/false);
  std::string content;
  char block[kCopyBlock];
  for (;;) {
    const zip_int64_t count = zip_fread(entry.get(), block, sizeof block);
    if (count < 0)
      return entry_failure(zip_file_get_error(entry.get()), name, /*reading=*/true);
    if (count == 0)
      return content;
    content.append(block, static_cast<size_t>(count));
    if (content.size() > kMaxReadEntrySize)
      return CommandError::zip(fmt::format("entry {} is too large to read", name));
  }
}

Result<void> extract_entry(zip_t* archive, zip_uint64_t index, const DirectoryNames& names,
                           const fs::path& folder, std::vector<char>& write_buffer,
                           const std::atomic<bool>* cancel) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0)
    return CommandError::zip(zip_strerror(archive));
  auto text = entry_name(archive, index, names);
  if (!text)
    return std::move(text).error();
  const std::string& name = *text;
  if (auto readable = check_entry_readable(stat, name); !readable)
    return readable;
  Entry entry(zip_fopen_index(archive, index, 0));
  if (!entry)
    return entry_failure(zip_get_error(archive), name, /*reading=*/false);

  auto relative = unpacked_path(name, index, names);
  if (!relative)
    return {};
  const fs::path target = folder / *relative;
  if (!name.empty() && is_separator(name.back()))
    return create_folders(target);
  if (!(stat.valid & ZIP_STAT_SIZE))
    return CommandError::zip(fmt::format("entry {} declares no size", name));
  return copy_entry(entry.get(), target, name, stat.size, write_buffer, cancel);
}

// Refuses, before anything is written, a package holding an entry that Windows would write to a
// device.
Result<void> check_no_device_entries(zip_t* archive, const DirectoryNames& names) {
  const auto count = static_cast<zip_uint64_t>(zip_get_num_entries(archive, 0));
  for (zip_uint64_t index = 0; index < count; ++index) {
    auto name = entry_name(archive, index, names);
    if (!name)
      return std::move(name).error();
    const auto relative = unpacked_path(*name, index, names);
    if (!relative)
      continue;
    if (auto device = windows_device_component(*relative)) {
      return CommandError::zip(fmt::format(
          "entry {} is named after the Windows device {}, which Windows would write to instead of "
          "a file; the package cannot be installed",
          printable_text(*name), printable_text(*device)));
    }
  }
  return {};
}

}  // namespace

Result<std::uint64_t> declared_unpacked_size(const fs::path& package) {
  std::vector<char> read_buffer(kStreamBuffer);
  auto opened = open_archive(package, read_buffer);
  if (!opened)
    return std::move(opened).error();
  zip_t* archive = opened->get();
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  std::uint64_t total = 0;
  for (zip_int64_t index = 0; index < count; ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0)
      return CommandError::zip(zip_strerror(archive));
    if (stat.valid & ZIP_STAT_SIZE)
      total = stat.size > UINT64_MAX - total ? UINT64_MAX : total + stat.size;
  }
  return total;
}

Result<void> extract_package(const fs::path& package, const fs::path& folder,
                             const std::atomic<bool>* cancel) {
  std::vector<char> read_buffer(kStreamBuffer), write_buffer(kStreamBuffer);
  auto opened = open_archive(package, read_buffer);
  if (!opened)
    return std::move(opened).error();
  zip_t* archive = opened->get();
  const auto count = static_cast<zip_uint64_t>(zip_get_num_entries(archive, 0));
  const DirectoryNames names = directory_names(package, archive);
  if (auto allowed = check_no_device_entries(archive, names); !allowed)
    return allowed;
  for (zip_uint64_t index = 0; index < count; ++index) {
    if (is_set(cancel))
      return CommandError::cancelled();
    if (auto extracted = extract_entry(archive, index, names, folder, write_buffer, cancel);
        !extracted)
      return extracted;
  }
  return {};
}

Result<std::optional<std::string>> read_package_entry(const fs::path& package,
                                                      const fs::path& relative) {
  std::vector<char> read_buffer(kStreamBuffer);
  auto opened = open_archive(package, read_buffer);
  if (!opened)
    return std::move(opened).error();
  zip_t* archive = opened->get();
  const auto count = static_cast<zip_uint64_t>(zip_get_num_entries(archive, 0));
  const DirectoryNames names = directory_names(package, archive);
  std::optional<zip_uint64_t> found;
  for (zip_uint64_t index = 0; index < count; ++index) {
    auto text = entry_name(archive, index, names);
    if (!text)
      return std::move(text).error();
    if (!text->empty() && is_separator(text->back()))
      continue;
    // The entry the unpack writes to that file: on Windows its name in any letter case.
    const auto unpacked = unpacked_path(*text, index, names);
    if (unpacked && same_file(*unpacked, relative))
      found = index;
  }
  if (!found)
    return std::optional<std::string>();
  auto content = read_entry(archive, *found);
  if (!content)
    return std::move(content).error();
  return std::optional<std::string>(std::move(*content));
}

}  // namespace korvale
