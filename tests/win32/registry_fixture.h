// RegistryFixture: keys and values written into HKEY_LOCAL_MACHINE of the test machine (the Wine
// prefix of the test run) and removed with everything below them when the value goes away.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvale::test {

class RegistryFixture {
 public:
  // Creates HKLM\`root` (backslash-separated); an existing key of that name is removed first.
  explicit RegistryFixture(std::wstring root);
  ~RegistryFixture();
  RegistryFixture(const RegistryFixture&) = delete;
  RegistryFixture& operator=(const RegistryFixture&) = delete;

  // The root's path, as open_local_machine takes it.
  std::string root() const;

  // Creates the key `path` below the root ("" is the root itself), with any missing parents.
  void add_key(std::wstring_view path);
  // Writes a value of any type with exactly `data` as its bytes, creating the key as needed.
  void set_value(std::wstring_view key, std::wstring_view name, std::uint32_t type,
                 const std::vector<std::uint8_t>& data);
  // Writes a text value: the UTF-16 units of `text` followed by one NUL.
  void set_text(std::wstring_view key, std::wstring_view name, std::wstring_view text,
                std::uint32_t type = 1 /* REG_SZ */);
  void set_dword(std::wstring_view key, std::wstring_view name, std::uint32_t value);
  // Removes the key `path` below the root and everything under it.
  void remove_key(std::wstring_view path);

 private:
  std::wstring full_path(std::wstring_view path) const;
  std::wstring root_;
};

// The UTF-16 bytes of `text`, without a terminating NUL.
std::vector<std::uint8_t> utf16_bytes(std::u16string_view text);

}  // namespace korvale::test
