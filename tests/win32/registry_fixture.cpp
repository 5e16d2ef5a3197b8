/*
 * Builds a temporary registry tree for tests: construction clears and recreates the root key, the
 * methods write below it, and destruction deletes it. Relative paths go through full_path, and the
 * typed setters turn their input into bytes for set_value. Failures to create, write or remove on
 * request throw through check, while the deletions at construction and destruction ignore their
 * status.
 */
#include "win32/registry_fixture.h"

#include <windows.h>

#include <cstring>
#include <stdexcept>

#include "common/text.h"

namespace korvale::test {
namespace {

void check(LSTATUS status, const char* what) {
  if (status != ERROR_SUCCESS)
    throw std::runtime_error(std::string(what) + " failed with " + std::to_string(status));
}

}  // namespace

RegistryFixture::RegistryFixture(std::wstring root) : root_(std::move(root)) {
  // Deleting fails when no earlier run left the key behind, which is the normal case, so the
  // status is not checked.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, root_.c_str());
  add_key(L"");
}

RegistryFixture::~RegistryFixture() {
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, root_.c_str());
}

std::string RegistryFixture::root() const {
  return utf16_to_utf8_lossy(
      std::u16string_view(reinterpret_cast<const char16_t*>(root_.data()), root_.size()));
}

std::wstring RegistryFixture::full_path(std::wstring_view path) const {
  // An empty path must add no backslash. With root "SOFTWARE\T", "Child" gives "SOFTWARE\T\Child"
  // and "" gives "SOFTWARE\T".
  return path.empty() ? root_ : root_ + L"\\" + std::wstring(path);
}

void RegistryFixture::add_key(std::wstring_view path) {
  HKEY key = nullptr;
  check(RegCreateKeyExW(HKEY_LOCAL_MACHINE, full_path(path).c_str(), 0, nullptr, 0, KEY_WRITE,
                        nullptr, &key, nullptr),
        "RegCreateKeyExW");
  RegCloseKey(key);
}

void RegistryFixture::set_value(std::wstring_view key_path, std::wstring_view name,
                                std::uint32_t type, const std::vector<std::uint8_t>& data) {
  HKEY key = nullptr;
  check(RegCreateKeyExW(HKEY_LOCAL_MACHINE, full_path(key_path).c_str(), 0, nullptr, 0, KEY_WRITE,
                        nullptr, &key, nullptr),
        "RegCreateKeyExW");
  // The name is copied because a string view need not end in a NUL. An empty name writes the key's
  // default value.
  const LSTATUS status = RegSetValueExW(key, std::wstring(name).c_str(), 0, type, data.data(),
                                        static_cast<DWORD>(data.size()));
  RegCloseKey(key);
  // Checked only after the key is closed, since check may throw and would otherwise leak the
  // handle.
  check(status, "RegSetValueExW");
}

void RegistryFixture::set_text(std::wstring_view key, std::wstring_view name,
                               std::wstring_view text, std::uint32_t type) {
  std::u16string units(text.begin(), text.end());
  units.push_back(u'\0');
  set_value(key, name, type, utf16_bytes(units));
}

void RegistryFixture::set_dword(std::wstring_view key, std::wstring_view name,
                                std::uint32_t value) {
  std::vector<std::uint8_t> bytes(sizeof(value));
  std::memcpy(bytes.data(), &value, sizeof(value));
  set_value(key, name, REG_DWORD, bytes);
}

void RegistryFixture::remove_key(std::wstring_view path) {
  check(RegDeleteTreeW(HKEY_LOCAL_MACHINE, full_path(path).c_str()), "RegDeleteTreeW");
}

std::vector<std::uint8_t> utf16_bytes(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (const char16_t unit : text) {
    // Low byte first, as Windows stores UTF-16: the unit 0x65E5 becomes E5 65.
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

}  // namespace korvale::test
