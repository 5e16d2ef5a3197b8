#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/text.h"
#include "platform/registry.h"
#include "platform/wine/wine_hive.h"
#include "platform/wine/wine_prefix.h"

namespace korvale::platform {
namespace {

// The whole machine hive of the prefix, or nothing when it cannot be read.
std::optional<std::string> read_machine_hive() {
  const std::string file = (wine::prefix_dir() / "system.reg").string();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  std::string text;
  char buffer[64 * 1024];
  bool failed = false;
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) {
      text.append(buffer, static_cast<size_t>(count));
    } else if (count == 0) {
      break;
    } else if (errno != EINTR) {
      failed = true;  // a folder in its place reads as EISDIR
      break;
    }
  }
  ::close(fd);
  if (failed)
    return std::nullopt;
  return text;
}

}  // namespace

// The Linux backend keeps a snapshot of the key, taken from the hive file when it was opened.
struct RegistryKey::Impl {
  wine::HiveKey key;
};

std::optional<RegistryKey> RegistryKey::open_local_machine(std::string_view path) {
  auto hive = read_machine_hive();
  if (!hive)
    return std::nullopt;
  auto key = wine::read_hive_key(*hive, path);
  if (!key)
    return std::nullopt;
  return RegistryKey(std::make_unique<Impl>(Impl{std::move(*key)}));
}

RegistryKey::RegistryKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;
RegistryKey::~RegistryKey() = default;

SubkeyEntry RegistryKey::subkey_at(std::uint32_t index) const {
  const auto& subkeys = impl_->key.subkeys;
  if (index >= subkeys.size())
    return {EnumStatus::kNoMoreItems, {}};
  return {EnumStatus::kOk, subkeys[index]};
}

std::optional<RegistryValue> RegistryKey::query_value(std::string_view name) const {
  const RegistryValue* value = impl_->key.find_value(utf8_to_utf16_lossy(name));
  if (value == nullptr)
    return std::nullopt;
  return *value;
}

}  // namespace korvale::platform
