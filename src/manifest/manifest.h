// The catalogue document: the extensions the launcher can install, read strictly from the
// download server's JSON and written back for the page.
// Thread-safety: plain value types and pure functions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "hosts/host_app.h"

namespace korvale {

// A description: one text for every language, or texts by language code ("en", "ko", …).
using LocalizedDescription = std::variant<std::string, std::map<std::string, std::string>>;

// One catalogue entry. Texts are kept exactly as received.
struct RemotePlugin {
  std::string id;  // the bundle id: the extension's folder name
  std::string name;
  std::optional<std::string> icon;
  std::optional<LocalizedDescription> description;
  HostApp host_app = HostApp::kPremiere;
  std::optional<std::string> min_host_version;
  std::string latest_version;
  std::string zxp_url;
  std::optional<std::string> sha256;
  std::optional<std::string> changelog_url;

  friend bool operator==(const RemotePlugin&, const RemotePlugin&) = default;
};

struct Manifest {
  std::uint32_t schema_version = 0;
  std::vector<RemotePlugin> plugins;  // in the document's order

  friend bool operator==(const Manifest&, const Manifest&) = default;
};

// Reads a catalogue from the bytes of a JSON document: the whole document or a json error
// whose text names the problem with its line and column. White space may surround the root;
// anything else (a byte-order mark included) rejects the document. Unknown keys are skipped,
// a key given twice in a record rejects it, and records may also be given positionally as
// arrays of exactly their field values.
Result<Manifest> read_manifest(std::string_view bytes);

// The catalogue as the page receives it: "schemaVersion" then "plugins"; every entry with its
// ten keys in declared order, empty fields as null, "hostApp" in its wire spelling.
Json write_manifest(const Manifest& manifest);

}  // namespace korvale
