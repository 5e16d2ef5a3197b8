#include "hosts/host_detection.h"

#include <algorithm>
#include <array>
#include <limits>

#include "common/text.h"

namespace korvale {
namespace {

using platform::EnumStatus;
using platform::RegistryKey;
using platform::RegistryType;
using platform::RegistryValue;

// How many failing indices in a row end the enumeration. A real key fails an index only in a
// race with a writer, so a long run means the key is gone and no further index will succeed.
constexpr std::uint32_t kMaxConsecutiveEnumErrors = 64;

// The values that may name the install folder, in the order they are tried.
constexpr std::array<std::string_view, 4> kPathValueNames = {
    "InstallPath", "ApplicationPath", "PluginInstallPath", "SequencePresetsPath"};

// Sub-folders of the install folder that some of those values point into; the first that ends
// the path is removed, once.
constexpr std::array<std::string_view, 6> kInstallSubfolders = {
    "\\Plug-ins\\Common",
    "\\Plug-ins\\MediaCore",
    "\\Settings\\SequencePresets",
    "\\Settings\\EncoderPresets\\SequencePreview",
    "\\Settings",
    "\\Plug-ins"};

bool is_text_type(std::uint32_t type) {
  return type == static_cast<std::uint32_t>(RegistryType::kSz) ||
         type == static_cast<std::uint32_t>(RegistryType::kExpandSz) ||
         type == static_cast<std::uint32_t>(RegistryType::kMultiSz);
}

// The text a value holds, or nothing when it is not a text or is empty. Trailing NULs go;
// the NULs between the strings of a multi-string become line feeds; environment references in
// an expandable text stay as written.
std::optional<std::string> value_text(const RegistryValue& value) {
  if (!is_text_type(value.type))
    return std::nullopt;
  std::u16string units;
  units.reserve(value.data.size() / 2);
  for (size_t i = 0; i + 1 < value.data.size(); i += 2)
    units.push_back(static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8)));
  while (!units.empty() && units.back() == u'\0')
    units.pop_back();
  if (value.type == static_cast<std::uint32_t>(RegistryType::kMultiSz))
    std::replace(units.begin(), units.end(), u'\0', u'\n');
  if (units.empty())
    return std::nullopt;
  return utf16_to_utf8_lossy(units);
}

std::string normalise_install_path(std::string path) {
  while (path.ends_with('\\'))
    path.pop_back();
  for (std::string_view subfolder : kInstallSubfolders) {
    if (path.ends_with(subfolder)) {
      path.resize(path.size() - subfolder.size());
      break;
    }
  }
  return path;
}

// The install folder named by the first path value that holds a non-empty text; the empty text
// when none does.
std::string install_path(const RegistryKey& version_key) {
  for (std::string_view name : kPathValueNames) {
    auto value = version_key.query_value(name);
    if (!value)
      continue;
    if (auto text = value_text(*value))
      return normalise_install_path(std::move(*text));
  }
  return {};
}

// The highest version subkey of the product key at `product_path`, or nothing. The product key
// is closed before this returns.
std::optional<std::string> highest_version(const std::string& product_path) {
  auto product = RegistryKey::open_local_machine(product_path);
  if (!product)
    return std::nullopt;
  std::vector<std::string> names =
      version_subkey_names([&](std::uint32_t index) { return product->subkey_at(index); });
  if (names.empty())
    return std::nullopt;
  std::vector<std::pair<std::vector<std::uint32_t>, std::string>> ranked;
  ranked.reserve(names.size());
  for (std::string& name : names)
    ranked.emplace_back(version_key(name), std::move(name));
  // Stable, so among equal keys the one enumerated first stays first.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  return std::move(ranked.front().second);
}

}  // namespace

Json to_json(const HostInfo& info) {
  Json json = Json::object();
  json["id"] = host_wire_name(info.id);
  json["displayName"] = info.display_name;
  json["installed"] = info.installed;
  json["version"] = info.version ? Json(*info.version) : Json(nullptr);
  json["installPath"] = info.install_path ? Json(*info.install_path) : Json(nullptr);
  return json;
}

std::vector<std::uint32_t> version_key(std::string_view name) {
  std::vector<std::uint32_t> key;
  size_t start = 0;
  while (start <= name.size()) {
    size_t stop = name.find('.', start);
    if (stop == std::string_view::npos)
      stop = name.size();
    std::uint64_t number = 0;
    size_t digits = 0;
    bool fits = true;
    for (size_t i = start; i < stop && name[i] >= '0' && name[i] <= '9'; ++i, ++digits) {
      number = number * 10 + static_cast<std::uint64_t>(name[i] - '0');
      if (number > std::numeric_limits<std::uint32_t>::max()) {
        fits = false;
        number = std::numeric_limits<std::uint32_t>::max();  // keeps the product from wrapping
      }
    }
    if (digits > 0 && fits)
      key.push_back(static_cast<std::uint32_t>(number));
    start = stop + 1;
  }
  return key;
}

std::vector<std::string> version_subkey_names(
    const std::function<platform::SubkeyEntry(std::uint32_t)>& subkey_at) {
  std::vector<std::string> names;
  std::uint32_t failures_in_a_row = 0;
  constexpr std::uint64_t kLastIndex = std::numeric_limits<std::uint32_t>::max();
  for (std::uint64_t index = 0;
       index <= kLastIndex && failures_in_a_row < kMaxConsecutiveEnumErrors; ++index) {
    platform::SubkeyEntry entry = subkey_at(static_cast<std::uint32_t>(index));
    if (entry.status == EnumStatus::kNoMoreItems)
      break;
    if (entry.status == EnumStatus::kError) {
      ++failures_in_a_row;
      continue;
    }
    failures_in_a_row = 0;
    if (entry.name.empty() || entry.name.front() < u'0' || entry.name.front() > u'9')
      continue;
    if (!is_valid_utf16(entry.name))
      continue;
    names.push_back(utf16_to_utf8_lossy(entry.name));
  }
  return names;
}

HostInfo detect_host(HostApp host) {
  HostInfo info;
  info.id = host;
  info.display_name = host_display_name(host);
  const std::string product_path =
      "SOFTWARE\\Adobe\\" + std::string(host_registry_product_key(host));
  std::optional<std::string> version = highest_version(product_path);
  if (!version)
    return info;
  auto version_key_handle = RegistryKey::open_local_machine(product_path + "\\" + *version);
  if (!version_key_handle)
    return info;  // no lower version is tried
  info.installed = true;
  info.install_path = install_path(*version_key_handle);
  info.version = std::move(version);
  return info;
}

std::vector<HostInfo> detect_adobe_hosts() {
  std::vector<HostInfo> hosts;
  for (const HostApp host : kHostApps)
    hosts.push_back(detect_host(host));
  return hosts;
}

}  // namespace korvale
