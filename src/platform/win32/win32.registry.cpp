#include <windows.h>

#include "platform/registry.h"
#include "platform/win32/win32_text.h"

namespace korvale::platform {

// One open registry key, closed when the value goes away.
struct RegistryKey::Impl {
  explicit Impl(HKEY opened) : key(opened) {}
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() { RegCloseKey(key); }

  HKEY key;
};

namespace {

// Longest key name the registry allows (255 characters), plus the terminating NUL.
constexpr DWORD kMaxKeyNameLength = 256;
// Rounds of re-reading a value that changes size between the size query and the read.
constexpr int kValueReadRounds = 8;

}  // namespace

std::optional<RegistryKey> RegistryKey::open_local_machine(std::string_view path) {
  const auto wide_path = win32::to_wide(path);
  if (!wide_path)
    return std::nullopt;
  HKEY key = nullptr;
  // No view flag: a 64-bit process reads the native 64-bit view.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide_path->c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return std::nullopt;
  return RegistryKey(std::make_unique<Impl>(key));
}

RegistryKey::RegistryKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;
RegistryKey::~RegistryKey() = default;

SubkeyEntry RegistryKey::subkey_at(std::uint32_t index) const {
  std::wstring name(kMaxKeyNameLength, L'\0');
  for (int round = 0; round < 2; ++round) {
    DWORD length = static_cast<DWORD>(name.size());
    const LSTATUS status =
        RegEnumKeyExW(impl_->key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_SUCCESS) {
      name.resize(length);
      return {EnumStatus::kOk, std::u16string(name.begin(), name.end())};
    }
    if (status == ERROR_NO_MORE_ITEMS)
      return {EnumStatus::kNoMoreItems, {}};
    if (status != ERROR_MORE_DATA)
      break;
    // Longer than the registry's own limit: ask the key for its longest name and try once more.
    DWORD longest = 0;
    if (RegQueryInfoKeyW(impl_->key, nullptr, nullptr, nullptr, nullptr, &longest, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS ||
        longest + 1 <= name.size()) {
      break;
    }
    name.assign(longest + 1, L'\0');
  }
  return {EnumStatus::kError, {}};
}

std::optional<RegistryValue> RegistryKey::query_value(std::string_view name) const {
  const auto wide_name = win32::to_wide(name);
  if (!wide_name)
    return std::nullopt;
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(impl_->key, wide_name->c_str(), nullptr, &type, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  RegistryValue value;
  for (int round = 0; round < kValueReadRounds; ++round) {
    // One spare byte keeps the buffer non-null for an empty value.
    value.data.resize(static_cast<size_t>(size) + 1);
    DWORD read = static_cast<DWORD>(value.data.size());
    const LSTATUS status =
        RegQueryValueExW(impl_->key, wide_name->c_str(), nullptr, &type, value.data.data(), &read);
    if (status == ERROR_SUCCESS) {
      value.type = type;
      value.data.resize(read);
      return value;
    }
    if (status != ERROR_MORE_DATA)
      return std::nullopt;
    size = read;  // the value grew since the size query
  }
  return std::nullopt;
}

}  // namespace korvale::platform
