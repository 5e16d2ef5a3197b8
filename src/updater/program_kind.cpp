/*
 * Decides from a few header fields whether a file is a program for a given processor. Both public
 * checks open the file through open_reader() and then probe offsets with one HeaderReader, whose
 * reads give nothing when the file ends too early. A file that opens but is too short or has the
 * wrong fields therefore yields false, while an error comes from a failed open.
 */
#include "updater/program_kind.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace korvale::updater {
namespace {

constexpr std::uint16_t kElfExecutable = 2;   // ET_EXEC
constexpr std::uint16_t kElfShared = 3;       // ET_DYN
constexpr std::uint32_t kElfInterpreter = 3;  // PT_INTERP
// Bounds the loop in has_interpreter(): the 16-bit count could otherwise ask for up to 65535
// reads. A larger table counts as having no interpreter.
constexpr std::uint16_t kElfMaxProgramHeaders = 4096;
constexpr std::uint16_t kPeExecutableImage = 0x0002;  // IMAGE_FILE_EXECUTABLE_IMAGE
constexpr std::uint16_t kPeDll = 0x2000;              // IMAGE_FILE_DLL

// Reads little-endian numbers at any offset of one file.
class HeaderReader {
 public:
  explicit HeaderReader(const std::filesystem::path& file) : in_(file, std::ios::binary) {}

  bool opened() const { return static_cast<bool>(in_); }

  // The `size` bytes at `offset`, or nothing when the file is shorter.
  std::optional<std::string> bytes(std::uint64_t offset, size_t size) {
    std::string data(size, '\0');
    // A read past the end leaves the stream in a failed state, in which later seeks and reads do
    // nothing. Clearing it keeps one short probe from spoiling the next.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    if (!in_.read(data.data(), static_cast<std::streamsize>(size)))
      return std::nullopt;
    return data;
  }

  template <class T>
  std::optional<T> number(std::uint64_t offset) {
    auto data = bytes(offset, sizeof(T));
    if (!data)
      return std::nullopt;
    T value = 0;
    // Runs from the last byte to the first, so the result does not depend on the host's byte
    // order: the bytes 34 12 give 0x12, then 0x1234.
    for (size_t i = sizeof(T); i-- > 0;)
      value = static_cast<T>((value << 8) | static_cast<unsigned char>((*data)[i]));
    return value;
  }

 private:
  std::ifstream in_;
};

Result<HeaderReader> open_reader(const std::filesystem::path& file) {
  // The stream does not say why it failed to open, so the reason is taken from errno. Zeroing it
  // first keeps an older error from being reported; EIO stands in when errno stays zero.
  errno = 0;
  HeaderReader reader(file);
  if (!reader.opened())
    return platform::io_error(std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
  return reader;
}

// The offsets are those of the 64-bit ELF header, so the caller must have checked the file's class
// first.
bool has_interpreter(HeaderReader& reader) {
  const auto table = reader.number<std::uint64_t>(32);       // e_phoff
  const auto entry_size = reader.number<std::uint16_t>(54);  // e_phentsize
  const auto count = reader.number<std::uint16_t>(56);       // e_phnum
  // The type read below fills the first 4 bytes of an entry, so a smaller entry size cannot be
  // valid.
  if (!table || !entry_size || !count || *entry_size < 4 || *count > kElfMaxProgramHeaders)
    return false;
  for (std::uint16_t i = 0; i < *count; ++i) {
    // Widened to 64 bits before multiplying. With the table at 64 and entries of 56 bytes, entry 2
    // is read at 176.
    const auto type = reader.number<std::uint32_t>(*table + std::uint64_t{i} * *entry_size);
    if (!type)
      return false;
    if (*type == kElfInterpreter)
      return true;
  }
  return false;
}

}  // namespace

Result<bool> is_elf_executable(const std::filesystem::path& file, std::uint16_t machine) {
  auto reader = open_reader(file);
  if (!reader)
    return std::move(reader).error();
  // Magic, 64-bit class, little-endian data.
  if (reader->bytes(0, 6) != std::string("\x7f"
                                         "ELF\x02\x01",
                                         6))
    return false;
  const auto type = reader->number<std::uint16_t>(16);
  // An empty optional compares unequal to any machine, so a file that ends before this field is
  // refused here too.
  if (reader->number<std::uint16_t>(18) != machine || !type)
    return false;
  return *type == kElfExecutable || (*type == kElfShared && has_interpreter(*reader));
}

Result<bool> is_pe_executable(const std::filesystem::path& file,
                              std::initializer_list<std::uint16_t> machines) {
  auto reader = open_reader(file);
  if (!reader)
    return std::move(reader).error();
  if (reader->bytes(0, 2) != "MZ")
    return false;
  const auto header = reader->number<std::uint32_t>(0x3C);  // e_lfanew
  if (!header || reader->bytes(*header, 4) != std::string("PE\0\0", 4))
    return false;
  // The file header follows the 4-byte signature, with the machine first and the characteristics
  // 18 bytes later. A signature at 0x80 puts them at 0x84 and 0x96.
  const auto machine = reader->number<std::uint16_t>(*header + 4);
  const auto characteristics = reader->number<std::uint16_t>(*header + 22);
  if (!machine || !characteristics)
    return false;
  // Characteristics of 0x0022 pass; 0x2022 also carries the DLL bit and is refused.
  return std::find(machines.begin(), machines.end(), *machine) != machines.end() &&
         (*characteristics & kPeExecutableImage) != 0 && (*characteristics & kPeDll) == 0;
}

}  // namespace korvale::updater
