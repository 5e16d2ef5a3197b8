/*
 * Exercises RegistryKey against real keys in HKEY_LOCAL_MACHINE. Each test writes its tree through
 * a RegistryFixture and reads it back through open_local_machine, subkey_at and query_value. The
 * tests share one root key name, which the fixture deletes at both ends of its life, so they must
 * not run at the same time on one registry.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/registry.h"
#include "win32/registry_fixture.h"

namespace korvale::platform {
namespace {

using test::RegistryFixture;
using test::utf16_bytes;

// The bytes of `text` as a text value stores them: UTF-16LE with one terminating NUL.
std::vector<std::uint8_t> terminated(std::u16string_view text) {
  return utf16_bytes(std::u16string(text) + u'\0');
}

// Collects names from index 0 upwards until the status is no longer kOk. Stopping for any reason
// but the end of the list fails the calling test, so a read error cannot pass as a short list.
std::vector<std::u16string> all_subkeys(const RegistryKey& key) {
  std::vector<std::u16string> names;
  for (std::uint32_t index = 0;; ++index) {
    SubkeyEntry entry = key.subkey_at(index);
    if (entry.status != EnumStatus::kOk) {
      EXPECT_EQ(entry.status, EnumStatus::kNoMoreItems) << "index " << index;
      break;
    }
    names.push_back(entry.name);
  }
  // Windows promises no order of enumeration. Sorting by UTF-16 unit puts digits before Latin
  // letters and those before U+00C9, which is the order the expected list uses.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Registry, OpensExistingKeysOnlyAndIgnoresCase) {
  RegistryFixture fixture(L"SOFTWARE\\KorvaleRegistryTest");
  fixture.add_key(L"Child\\Grandchild");

  EXPECT_TRUE(RegistryKey::open_local_machine(fixture.root()));
  EXPECT_TRUE(RegistryKey::open_local_machine("software\\korvaleregistrytest\\CHILD\\grandchild"));
  EXPECT_FALSE(RegistryKey::open_local_machine(fixture.root() + "\\Missing"));
  // The byte FF occurs nowhere in valid UTF-8, so the path has no UTF-16 form to open.
  EXPECT_FALSE(RegistryKey::open_local_machine("SOFTWARE\\\xFF"));  // not UTF-8
}

TEST(Registry, EnumeratesEverySubkeyThenReportsTheEnd) {
  RegistryFixture fixture(L"SOFTWARE\\KorvaleRegistryTest");
  for (const wchar_t* name : {L"24.0", L"23.0", L"CurrentVersion", L"\u00c9t\u00e9 \u65e5\u672c"})
    fixture.add_key(name);
  // A value stored in the same key must not turn up among the subkeys.
  fixture.set_text(L"", L"NotAKey", L"value");

  auto key = RegistryKey::open_local_machine(fixture.root());
  ASSERT_TRUE(key);
  EXPECT_EQ(all_subkeys(*key), (std::vector<std::u16string>{u"23.0", u"24.0", u"CurrentVersion",
                                                            u"\u00c9t\u00e9 \u65e5\u672c"}));
  EXPECT_EQ(key->subkey_at(1000).status, EnumStatus::kNoMoreItems);

  auto empty = RegistryKey::open_local_machine(fixture.root() + "\\24.0");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->subkey_at(0).status, EnumStatus::kNoMoreItems);
}

TEST(Registry, AKeyDeletedWhileOpenReportsErrorsRatherThanTheEnd) {
  RegistryFixture fixture(L"SOFTWARE\\KorvaleRegistryTest");
  fixture.add_key(L"Product\\1.0");
  fixture.add_key(L"Product\\2.0");
  auto key = RegistryKey::open_local_machine(fixture.root() + "\\Product");
  ASSERT_TRUE(key);
  // Shows that the handle works before the deletion, so the errors below come from the deletion.
  ASSERT_EQ(key->subkey_at(0).status, EnumStatus::kOk);

  fixture.remove_key(L"Product");
  // Index 1 was valid until the key was removed. Reporting the end here would make a cut-off list
  // look complete.
  EXPECT_EQ(key->subkey_at(1).status, EnumStatus::kError);
  EXPECT_EQ(key->query_value("InstallPath"), std::nullopt);
}

TEST(Registry, ValuesComeBackWithTheirTypeAndStoredBytes) {
  RegistryFixture fixture(L"SOFTWARE\\KorvaleRegistryTest");
  // Large enough that a small fixed buffer could not return it whole.
  const std::vector<std::uint8_t> big(200000, 0xAB);
  fixture.set_text(L"", L"", L"the default value");
  fixture.set_text(L"", L"InstallPath", L"C:\\Program Files\\Adobe\\\u00c9t\u00e9\\");
  fixture.set_text(L"", L"Expand", L"%ProgramFiles%\\Adobe", REG_EXPAND_SZ);
  // The explicit length of 5 keeps the embedded NULs: a, NUL, b, NUL, NUL, stored as 10 bytes.
  // Without it the string would stop after the a.
  fixture.set_value(L"", L"Multi", REG_MULTI_SZ, utf16_bytes(std::u16string(u"a\0b\0\0", 5)));
  // Zero stored bytes must come back as a value with empty data, without an added NUL and distinct
  // from a missing value, which gives nullopt.
  fixture.set_value(L"", L"Empty", REG_SZ, {});
  fixture.set_dword(L"", L"Number", 0x01020304);
  fixture.set_value(L"", L"Big", REG_BINARY, big);

  auto key = RegistryKey::open_local_machine(fixture.root());
  ASSERT_TRUE(key);
  struct Case {
    const char* name;
    RegistryType type;
    std::vector<std::uint8_t> data;
  };
  // "installpath" is looked up in another case than it was written, and the number 0x01020304 is
  // expected as its little-endian bytes.
  const Case cases[] = {
      {"", RegistryType::kSz, terminated(u"the default value")},
      {"installpath", RegistryType::kSz, terminated(u"C:\\Program Files\\Adobe\\\u00c9t\u00e9\\")},
      {"Expand", RegistryType::kExpandSz, terminated(u"%ProgramFiles%\\Adobe")},
      {"Multi", RegistryType::kMultiSz, utf16_bytes(std::u16string(u"a\0b\0\0", 5))},
      {"Empty", RegistryType::kSz, {}},
      {"Number", RegistryType::kDword, {0x04, 0x03, 0x02, 0x01}},
      {"Big", RegistryType::kBinary, big},
  };
  for (const Case& c : cases) {
    auto value = key->query_value(c.name);
    // Fatal on failure, because the next checks dereference the value.
    ASSERT_TRUE(value) << c.name;
    EXPECT_EQ(value->type, static_cast<std::uint32_t>(c.type)) << c.name;
    EXPECT_EQ(value->data, c.data) << c.name;
  }
  EXPECT_EQ(key->query_value("Missing"), std::nullopt);
}

TEST(Registry, AMovedKeyStaysOpen) {
  RegistryFixture fixture(L"SOFTWARE\\KorvaleRegistryTest");
  fixture.add_key(L"Only");
  auto opened = RegistryKey::open_local_machine(fixture.root());
  ASSERT_TRUE(opened);
  RegistryKey moved = std::move(*opened);
  // Destroys the moved-from object. If it still owned the handle, this would close it and the read
  // below would fail.
  opened.reset();
  EXPECT_EQ(moved.subkey_at(0).name, u"Only");
  auto other = RegistryKey::open_local_machine(fixture.root() + "\\Only");
  ASSERT_TRUE(other);
  moved = std::move(*other);
  // "Only" has no subkeys, so the end at index 0 shows that the assignment replaced the old key,
  // whose index 0 was "Only".
  EXPECT_EQ(moved.subkey_at(0).status, EnumStatus::kNoMoreItems);
}

}  // namespace
}  // namespace korvale::platform
