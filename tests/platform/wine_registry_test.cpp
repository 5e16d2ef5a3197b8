/*
 * Opens keys through RegistryKey against the system.reg of a temporary Wine prefix, which each
 * test activates before it writes the hive. The tests change or remove that file between opens, to
 * show that an open key keeps its contents while a new open reads the disk again.
 */
#include <gtest/gtest.h>

#include "platform/registry.h"
#include "support/wine_prefix.h"

namespace korvale::platform {
namespace {

using test::WinePrefix;

std::vector<std::u16string> subkeys(const RegistryKey& key) {
  std::vector<std::u16string> names;
  // Ends at the first status other than kOk, so an error would look like a shorter list.
  for (std::uint32_t index = 0;; ++index) {
    SubkeyEntry entry = key.subkey_at(index);
    if (entry.status != EnumStatus::kOk)
      break;
    names.push_back(entry.name);
  }
  return names;
}

TEST(WineRegistry, ReadsTheMachineHiveOfThePrefixAfreshOnEveryOpen) {
  WinePrefix prefix;
  prefix.activate();
  prefix.write_system_reg("[Software\\\\Adobe\\\\Photoshop\\\\25.0] 1\n@=\"default\"\n");
  auto product = RegistryKey::open_local_machine("SOFTWARE\\Adobe\\Photoshop");
  ASSERT_TRUE(product.has_value());
  EXPECT_EQ(subkeys(*product), std::vector<std::u16string>{u"25.0"});
  // One past the end and far past it must give the same status, on which loops over subkeys rely.
  EXPECT_EQ(product->subkey_at(1).status, EnumStatus::kNoMoreItems);
  EXPECT_EQ(product->subkey_at(7).status, EnumStatus::kNoMoreItems);

  auto version = RegistryKey::open_local_machine("SOFTWARE\\Adobe\\Photoshop\\25.0");
  ASSERT_TRUE(version.has_value());
  // The empty name asks for the default value, written as @ in the hive.
  const auto value = version->query_value("");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->type, static_cast<std::uint32_t>(RegistryType::kSz));
  EXPECT_FALSE(version->query_value("InstallPath").has_value());

  // A key already open keeps what it read; the next open sees the changed hive.
  prefix.write_system_reg("[Software\\\\Adobe\\\\Photoshop\\\\26.0] 1\n");
  EXPECT_EQ(subkeys(*product), std::vector<std::u16string>{u"25.0"});
  auto reopened = RegistryKey::open_local_machine("SOFTWARE\\Adobe\\Photoshop");
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ(subkeys(*reopened), std::vector<std::u16string>{u"26.0"});
}

TEST(WineRegistry, AMissingOrUnreadableHiveOpensNoKey) {
  WinePrefix prefix;
  prefix.activate();
  prefix.write_system_reg("[Software\\\\Adobe] 1\n");
  // Shows that the key opens while the hive is there, so the failures below come from its removal.
  ASSERT_TRUE(RegistryKey::open_local_machine("Software\\Adobe").has_value());

  prefix.remove_system_reg();
  EXPECT_FALSE(RegistryKey::open_local_machine("Software\\Adobe").has_value());
  // Even the root does not open, whereas a hive without keys still has one.
  EXPECT_FALSE(RegistryKey::open_local_machine("").has_value());

  // A directory under the hive's name exists but cannot be read as a file.
  std::filesystem::create_directory(prefix.path() / "system.reg");
  EXPECT_FALSE(RegistryKey::open_local_machine("").has_value());
}

}  // namespace
}  // namespace korvale::platform
