// Read-only access to the machine registry hive (HKEY_LOCAL_MACHINE). On Windows the real
// registry; on Linux the hive of the Wine prefix, read afresh each time a key is opened.
// Thread-safety: a RegistryKey belongs to one thread at a time; opening keys is thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvale::platform {

// Registry value types, with their Windows numbers.
enum class RegistryType : std::uint32_t {
  kNone = 0,
  kSz = 1,
  kExpandSz = 2,
  kBinary = 3,
  kDword = 4,
  kDwordBigEndian = 5,
  kLink = 6,
  kMultiSz = 7,
  kQword = 11,
};

struct RegistryValue {
  std::uint32_t type = 0;
  // The bytes as stored; text types hold UTF-16LE code units, usually with a trailing NUL.
  std::vector<std::uint8_t> data;
};

enum class EnumStatus { kOk, kNoMoreItems, kError };

struct SubkeyEntry {
  EnumStatus status = EnumStatus::kError;
  std::u16string name;  // set when status is kOk; may hold unpaired surrogates
};

class RegistryKey {
 public:
  // Opens HKEY_LOCAL_MACHINE\`path` (backslash-separated, case-insensitive like Windows) for
  // reading. Nothing when the key is missing or cannot be opened.
  static std::optional<RegistryKey> open_local_machine(std::string_view path);

  RegistryKey(RegistryKey&&) noexcept;
  RegistryKey& operator=(RegistryKey&&) noexcept;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  // Closes the key.
  ~RegistryKey();

  // The name of the subkey at `index` (0, 1, …), kNoMoreItems past the last one, kError for an
  // index that cannot be read.
  SubkeyEntry subkey_at(std::uint32_t index) const;

  // The value named `name` ("" for the default value); nothing when missing or unreadable.
  std::optional<RegistryValue> query_value(std::string_view name) const;

  struct Impl;

 private:
  explicit RegistryKey(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvale::platform
