// Reading one key out of the text form of a Wine registry hive (system.reg).
// The format: a "WINE REGISTRY Version 2" line, comment lines starting with ";" and metadata
// lines starting with "#", then for each key a header "[Path\\To\\Key] <timestamp>" followed by
// its values, one per line:
//   "name"="text"            REG_SZ          @=...            the default value
//   "name"=str(2):"text"     REG_EXPAND_SZ   "name"=str(7):"a\0b\0"   REG_MULTI_SZ
//   "name"=dword:0000002a    REG_DWORD       "name"=hex:01,02,\      REG_BINARY, continued
//   "name"=hex(N):...        type N (hex)          03,04              on the next line
// Names and texts escape "\\", the quote, control characters (\n, \0, octal) and every code unit
// above 127 (\xHHHH), so a hive written by Wine is plain ASCII; raw UTF-8 is accepted as well.
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace korvale::platform::wine {

struct HiveKey {
  // The direct subkeys, in the order their names first appear in the hive's headers. A header
  // for a deeper key counts as an appearance of each of its ancestors.
  std::vector<std::u16string> subkeys;
  // The key's values; a name given twice keeps its last definition.
  std::vector<std::pair<std::u16string, RegistryValue>> values;

  // The value named `name`, matched case-insensitively; nullptr when there is none.
  const RegistryValue* find_value(std::u16string_view name) const;
};

// The key at `path` (backslash-separated, relative to the hive's root, matched
// case-insensitively; "" is the root) as `hive_text` describes it. Nothing when no header names
// the key or one of its descendants. Malformed lines are skipped, as Wine skips them.
std::optional<HiveKey> read_hive_key(std::string_view hive_text, std::string_view path);

// True when `a` and `b` name the same registry key or value (ASCII letters fold).
bool registry_names_equal(std::u16string_view a, std::u16string_view b);

}  // namespace korvale::platform::wine
