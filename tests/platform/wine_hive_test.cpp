/*
 * Builds registry hives in Wine's text format in memory, reads one key from each with
 * read_hive_key and compares its values and subkeys with what is expected. hive() puts the
 * signature before a body, and utf16() and text() make the bytes a value should hold, so the
 * expectations do not depend on the reader's own conversion. One table covers the forms a value
 * can take and another the lookup of keys. The remaining tests cover repeated definitions,
 * malformed lines and content without the signature.
 */
#include <gtest/gtest.h>

#include "platform/wine/wine_hive.h"

namespace korvale::platform::wine {
namespace {

using namespace std::literals;

// Only the first line marks the content as a hive; the comment and the #arch line after it are
// there for the reader to pass over.
constexpr std::string_view kSignature =
    "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n";

std::string hive(std::string_view body) {
  return std::string(kSignature) + std::string(body);
}

// Writes the low byte first whatever the machine's own order: u"C:" becomes 43 00 3a 00.
std::vector<std::uint8_t> utf16(std::u16string_view units) {
  std::vector<std::uint8_t> bytes;
  for (const char16_t unit : units) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

// A stored text: its code units and the terminating NUL.
std::vector<std::uint8_t> text(std::u16string_view units) {
  auto bytes = utf16(units);
  // For a multi-string, whose units already end in a NUL, this second one closes the list.
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

struct ExpectedValue {
  // Empty for a key's default value, which the hive writes as @.
  std::u16string name;
  RegistryType type;
  std::vector<std::uint8_t> data;
};

struct ValueCase {
  const char* what;
  std::string value_lines;
  ExpectedValue expected;
};

TEST(WineHive, ReadsEveryValueFormWineWrites) {
  // Numbers are stored low byte first, so dword:0001002a gives 2a 00 01 00, and the type in hex(b)
  // is itself hexadecimal, 11 for a qword. An octal escape takes at most three digits: \0101 is
  // \010, a backspace, followed by the character 1. A hex escape takes at most four: \x00e9f is é
  // followed by f. The multi-string literal needs its sv suffix, or it would end at the first NUL.
  const ValueCase cases[] = {
      {"plain text",
       R"("InstallPath"="C:\\Program Files\\Adobe\\")",
       {u"InstallPath", RegistryType::kSz, text(u"C:\\Program Files\\Adobe\\")}},
      {"default value", R"(@="fallback")", {u"", RegistryType::kSz, text(u"fallback")}},
      {"str: prefix", R"("a"=str:"x")", {u"a", RegistryType::kSz, text(u"x")}},
      {"expandable text",
       R"("a"=str(2):"%ProgramFiles%\\Adobe")",
       {u"a", RegistryType::kExpandSz, text(u"%ProgramFiles%\\Adobe")}},
      {"multi-string keeps its separators",
       R"("a"=str(7):"one\0two\0")",
       {u"a", RegistryType::kMultiSz, text(u"one\0two\0"sv)}},
      {"dword", R"("a"=dword:0001002a)", {u"a", RegistryType::kDword, {0x2a, 0x00, 0x01, 0x00}}},
      {"binary over continuation lines",
       "\"a\"=hex:01,02,\\\n  03,ff\n",
       {u"a", RegistryType::kBinary, {0x01, 0x02, 0x03, 0xff}}},
      {"typed hex text",
       "\"a\"=hex(2):43,00,3a,00,\\\n  00,00\n",
       {u"a", RegistryType::kExpandSz, text(u"C:")}},
      {"typed hex with a hex type number",
       R"("a"=hex(b):01,00,00,00,00,00,00,00)",
       {u"a", RegistryType::kQword, {1, 0, 0, 0, 0, 0, 0, 0}}},
      {"empty binary", R"("a"=hex:)", {u"a", RegistryType::kBinary, {}}},
      {"escaped quote, line feed and octal",
       R"("q\"n"="say \"hi\"\n\101\0101")",
       {u"q\"n", RegistryType::kSz, text(u"say \"hi\"\nA\b1")}},
      {"hex escapes above ASCII",
       R"("a"="Caf\xe9 \x4e2d\x00e9f")",
       {u"a", RegistryType::kSz, text(u"Caf\u00e9 \u4e2d\u00e9f")}},
      {"a lone surrogate survives",
       R"("a"="\xd800x")",
       {u"a", RegistryType::kSz, text(u"\xd800x")}},
      {"raw UTF-8",
       "\"a\"=\"Caf\xc3\xa9 \xf0\x9f\x98\x80\"",
       {u"a", RegistryType::kSz, text(u"Caf\u00e9 \U0001F600")}},
      {"unknown escape stands for itself", R"("a"="\q\[")", {u"a", RegistryType::kSz, text(u"q[")}},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Header paths double their backslashes in the file, while the path asked for has single ones.
    const auto key =
        read_hive_key(hive("[Software\\\\K] 1\n" + c.value_lines + "\n"), "Software\\K");
    ASSERT_TRUE(key.has_value());
    const RegistryValue* value = key->find_value(c.expected.name);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, static_cast<std::uint32_t>(c.expected.type));
    EXPECT_EQ(value->data, c.expected.data);
  }
}

struct KeyCase {
  const char* what;
  std::string body;
  const char* path;
  std::optional<std::vector<std::u16string>> subkeys;  // nothing: the key cannot be opened
};

TEST(WineHive, FindsKeysAndTheirDirectSubkeysInOrderOfFirstAppearance) {
  // 23.0 appears only as the parent of Deep, 24.0 comes twice with its parent in different case,
  // and Premiere Pro gets its own header after its children. Adobery begins with Adobe's letters
  // without being below it.
  const std::string adobe =
      "[Software\\\\Adobe\\\\Premiere Pro\\\\24.0] 1\n"
      "#time=1d9a0b0c0d0e0f0\n"
      "[Software\\\\Adobe\\\\After Effects] 1\n"
      "[Software\\\\Adobe\\\\Premiere Pro\\\\23.0\\\\Deep] 1\n"
      "[Software\\\\Adobe\\\\premiere pro\\\\24.0] 1\n"
      "[Software\\\\Adobe\\\\Premiere Pro] 1\n"
      "[Software\\\\Adobe\\\\Premiere Pro\\\\CurrentVersion] 1\n"
      "[Software\\\\Adobery] 1\n";
  // An empty list means that the key opens but has no subkeys, unlike nothing at all. In the
  // doubled-separator case the empty part between the separators is dropped, and \x53 ends at the
  // o, so the name reads Software.
  const KeyCase cases[] = {
      {"intermediate keys exist though no header names them", adobe, "Software\\Adobe",
       std::vector<std::u16string>{u"Premiere Pro", u"After Effects"}},
      {"only direct children, each once, in file order", adobe, "SOFTWARE\\ADOBE\\Premiere Pro",
       std::vector<std::u16string>{u"24.0", u"23.0", u"CurrentVersion"}},
      {"a key without subkeys", adobe, "software\\adobe\\after effects",
       std::vector<std::u16string>{}},
      {"the root lists the top-level keys", adobe, "", std::vector<std::u16string>{u"Software"}},
      {"stray separators are ignored", adobe, "\\Software\\\\Adobe\\",
       std::vector<std::u16string>{u"Premiere Pro", u"After Effects"}},
      {"a name prefix is not a parent", adobe, "Software\\Ado", std::nullopt},
      {"a missing key", adobe, "Software\\Adobe\\Photoshop", std::nullopt},
      {"escaped characters in key names", "[Software\\\\Caf\\xe9\\\\a\\]b] 1\n", "Software",
       std::vector<std::u16string>{u"Caf\u00e9"}},
      {"escaped closing bracket", "[Software\\\\Caf\\xe9\\\\a\\]b] 1\n", "Software\\Caf\u00e9",
       std::vector<std::u16string>{u"a]b"}},
      {"a header spelled with escapes or doubled separators still matches",
       "[\\x53oftware\\\\Caf\xc3\xa9\\\\\\\\A] 1\n[SOFTWARE\\\\Caf\\xe9\\\\B] 1\n",
       "Software\\Caf\u00e9", std::vector<std::u16string>{u"A", u"B"}},
      {"an unterminated header is skipped", "[Software\\\\Broken\n[Software\\\\Fine] 1\n",
       "Software", std::vector<std::u16string>{u"Fine"}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto key = read_hive_key(hive(c.body), c.path);
    // Compared first, so that a key that opens unexpectedly fails as surely as one that is
    // missing.
    ASSERT_EQ(key.has_value(), c.subkeys.has_value());
    if (key) {
      EXPECT_EQ(key->subkeys, *c.subkeys);
    }
  }
}

TEST(WineHive, ValuesBelongToTheirOwnKeyAndTheLastDefinitionWins) {
  // The key is defined twice in different case, with a child between, and the lines end in CR LF,
  // which the continuation after hex:01 has to cope with too. The bad hex digits and the line
  // without an equals sign cost only their own values.
  const std::string body =
      "[Software\\\\A] 1\r\n"
      "#time=1d9a0b0c0d0e0f0\r\n"
      "\"Path\"=\"first\"\r\n"
      ";; a comment\r\n"
      "\"Broken\"=hex:zz\r\n"
      "\"Data\"=hex:01,\\\r\n"
      "  02\r\n"
      "\r\n"
      "[Software\\\\A\\\\B] 1\r\n"
      "\"Other\"=\"child\"\r\n"
      "[software\\\\a] 1\r\n"
      "\"PATH\"=\"second\"\r\n"
      "\"NoEquals\" \"x\"\r\n";
  const auto key = read_hive_key(hive(body), "Software\\A");
  ASSERT_TRUE(key.has_value());
  ASSERT_NE(key->find_value(u"path"), nullptr);
  EXPECT_EQ(key->find_value(u"path")->data, text(u"second"));
  ASSERT_NE(key->find_value(u"Data"), nullptr);
  EXPECT_EQ(key->find_value(u"Data")->data, (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(key->find_value(u"Other"), nullptr);
  EXPECT_EQ(key->find_value(u"Broken"), nullptr);
  EXPECT_EQ(key->find_value(u"NoEquals"), nullptr);
  // Path and PATH are one value, so with Data there are two.
  EXPECT_EQ(key->values.size(), 2u);
  EXPECT_EQ(key->subkeys, std::vector<std::u16string>{u"B"});
}

TEST(WineHive, AFileWithoutTheSignatureIsNoHive) {
  for (const char* content : {"", "[Software] 1\n", "REGEDIT4\n[Software] 1\n"})
    EXPECT_FALSE(read_hive_key(content, "Software").has_value()) << content;
  // The signature alone is enough: the root opens even though the hive has no keys.
  EXPECT_TRUE(read_hive_key(hive(""), "").has_value());
}

}  // namespace
}  // namespace korvale::platform::wine
