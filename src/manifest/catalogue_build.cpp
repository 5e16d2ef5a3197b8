/*
 * Turns a folder of .zxp packages and an optional earlier catalogue into a new catalogue.
 * build_catalogue() lists the files, reads each one's identity from the manifest inside it, and
 * hands that with the earlier entry of the same id to package_entry(), which checks the version,
 * picks the host and hashes the file. The entries gather by id and are then merged in the earlier
 * catalogue's order, new ids last. The first failure ends the build with its message, so no
 * partial catalogue comes out. catalogue_document() is a separate step that turns a manifest into
 * text and proves it by reading it back.
 */
#include "manifest/catalogue_build.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include "common/text.h"

#include "install/cep_manifest.h"
#include "install/extract_package.h"
#include "install/folders.h"
#include "install/sha256.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;

bool is_package_name(const fs::path& path) {
  std::string extension = path.extension().string();
  // The unsigned char parameter matters: tolower() is undefined for negative values, which a plain
  // char above 0x7F can have.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".zxp";
}

Result<std::vector<fs::path>> package_files(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) {
    return CommandError::message(
        fmt::format("cannot read the packages folder {}: {}", path_text(folder), error.message()));
  }
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : entries) {
    // An entry whose type cannot be read answers false and is left out, as is a folder with a
    // package's name.
    if (entry.is_regular_file(error) && is_package_name(entry.path()))
      files.push_back(entry.path());
  }
  // The iterator's order is unspecified; sorting makes the result the same on each run and puts
  // new entries in file-name order.
  std::sort(files.begin(), files.end());
  if (files.empty())
    return CommandError::message(fmt::format("no .zxp package in {}", path_text(folder)));
  return files;
}

// A file name as one segment of an address: unreserved characters stay, the rest is %XX.
std::string url_segment(std::string_view name) {
  std::string segment;
  // Works byte by byte, so "a b.zxp" becomes "a%20b.zxp" and a character of several UTF-8 bytes
  // gets several escapes. Unsigned bytes keep each escape at two digits.
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
      segment += static_cast<char>(c);
    else
      segment += fmt::format("%{:02X}", c);
  }
  return segment;
}

Result<std::string> file_sha256(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return CommandError::message(fmt::format("{}: cannot be read", path_text(file.filename())));
  Sha256 sha256;
  std::array<char, 64 * 1024> buffer{};
  // The last read usually comes up short and fails the stream, yet its bytes count, so they are
  // hashed before the loop tests the stream again: 100000 bytes go in as 65536 and then 34464.
  while (in) {
    in.read(buffer.data(), buffer.size());
    const auto count = static_cast<size_t>(in.gcount());
    sha256.update({buffer.data(), count});
  }
  // Reaching the end also stops the loop; only the bad state tells a read error, which would
  // otherwise yield the digest of part of the file.
  if (in.bad())
    return CommandError::message(fmt::format("{}: cannot be read", path_text(file.filename())));
  return sha256.hex_digest();
}

// What a package's CEP manifest declares.
struct PackageIdentity {
  std::string id;
  std::string version;
  // Nothing when the manifest gives no name or an empty one; package_entry() then needs an earlier
  // entry to take it from.
  std::optional<std::string> name;
  // May include hosts the launcher does not know; pick_host() passes over them and uses their
  // codes only in its message.
  std::vector<CepHost> hosts;
};

// Id and version are required, and a missing attribute fails just like an empty one. An absent
// name or an empty host list passes here and is judged by package_entry() and pick_host().
Result<PackageIdentity> read_identity(const fs::path& package) {
  const std::string file = path_text(package.filename());
  auto manifest = read_package_entry(package, fs::path(kCepManifestPath));
  if (!manifest) {
    return CommandError::message(fmt::format("{}: its {} cannot be read: {}", file,
                                             kCepManifestPath, manifest.error().text()));
  }
  // The result wraps an optional: a failed read was handled above, while an empty optional means
  // the package has no such entry.
  if (!*manifest)
    return CommandError::message(fmt::format("{}: holds no {}", file, kCepManifestPath));
  const std::string& text = **manifest;
  PackageIdentity identity;
  identity.id = cep_manifest_attribute(text, "ExtensionBundleId").value_or("");
  if (identity.id.empty()) {
    return CommandError::message(
        fmt::format("{}: its {} names no ExtensionBundleId", file, kCepManifestPath));
  }
  // The id serves as the extension's folder name, so an unacceptable one must stop the build
  // before it reaches the catalogue.
  if (auto valid = check_bundle_id(identity.id); !valid) {
    return CommandError::message(fmt::format("{}: {}", file, valid.error().text()));
  }
  identity.version = cep_manifest_attribute(text, "ExtensionBundleVersion").value_or("");
  if (identity.version.empty()) {
    return CommandError::message(
        fmt::format("{}: its {} names no ExtensionBundleVersion", file, kCepManifestPath));
  }
  identity.name = cep_manifest_attribute(text, "ExtensionBundleName");
  // An empty name counts as none, so it cannot overwrite the earlier entry's name.
  if (identity.name && identity.name->empty())
    identity.name.reset();
  identity.hosts = cep_manifest_host_list(text);
  return identity;
}

// The host for the entry: the previous entry's host when the package still lists it, else the
// first one this launcher knows.
Result<const CepHost*> pick_host(const PackageIdentity& identity, const RemotePlugin* previous,
                                 const std::string& file) {
  const CepHost* first_known = nullptr;
  // The scan goes on past the first known host because the previous one may come later: for PPRO
  // then AEFT, an earlier AEFT entry keeps AEFT, while a new package gets PPRO. The pointer
  // returned points into `identity`, which must outlive it.
  for (const CepHost& host : identity.hosts) {
    if (!host.host)
      continue;
    if (previous && *host.host == previous->host_app)
      return &host;
    if (!first_known)
      first_known = &host;
  }
  if (first_known)
    return first_known;
  std::string listed;
  for (const CepHost& host : identity.hosts)
    listed += (listed.empty() ? "" : ", ") + host.code;
  return CommandError::message(fmt::format(
      "{}: its host list names no host this launcher serves (PPRO, AEFT, PHXS or PHSP){}", file,
      listed.empty() ? std::string(": it is empty") : fmt::format(": it names {}", listed)));
}

// An equal version passes, so a catalogue can be rebuilt from unchanged packages.
Result<void> check_not_older(const PackageIdentity& identity, const RemotePlugin& previous,
                             const std::string& file) {
  const auto order = compare_dotted_versions(identity.version, previous.latest_version);
  if (!order) {
    // A version such as "2.0-beta" has no order, but the very same text as before cannot be older.
    if (identity.version == previous.latest_version)
      return {};
    return CommandError::message(fmt::format(
        "{}: version {} of {} cannot be compared with the catalogue's {}: versions are numbers "
        "separated by dots",
        file, identity.version, identity.id, previous.latest_version));
  }
  if (*order < 0) {
    return CommandError::message(
        fmt::format("{}: version {} of {} is older than the catalogue's {}", file, identity.version,
                    identity.id, previous.latest_version));
  }
  return {};
}

Result<RemotePlugin> package_entry(const fs::path& package, const PackageIdentity& identity,
                                   const std::string& base_url, const RemotePlugin* previous) {
  const std::string file = path_text(package.filename());
  if (previous) {
    if (auto checked = check_not_older(identity, *previous, file); !checked)
      return std::move(checked).error();
  }
  // Version and host are settled before the digest, which has to read the whole file.
  auto host = pick_host(identity, previous, file);
  if (!host)
    return std::move(host).error();
  auto sha256 = file_sha256(package);
  if (!sha256)
    return std::move(sha256).error();

  // Starting from the earlier entry keeps what no package supplies: icon, description and change
  // log address. The fields taken from the package are overwritten below.
  RemotePlugin entry = previous ? *previous : RemotePlugin{};
  entry.id = identity.id;
  if (identity.name)
    entry.name = *identity.name;
  else if (!previous)
    return CommandError::message(
        fmt::format("{}: its {} names no ExtensionBundleName", file, kCepManifestPath));
  // pick_host() returns only hosts whose `host` is set, so it can be dereferenced here.
  entry.host_app = *(*host)->host;
  // Without a lowest version for the host, an earlier entry's value stays.
  if (auto lowest = cep_lowest_version((*host)->version))
    entry.min_host_version = std::move(*lowest);
  entry.latest_version = identity.version;
  entry.zxp_url = fmt::format("{}/{}", base_url, url_segment(file));
  entry.sha256 = std::move(*sha256);
  return entry;
}

// Drops every trailing slash, since package_entry() puts its own between base and file name.
std::string trimmed_base_url(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/')
    base_url.remove_suffix(1);
  return std::string(base_url);
}

}  // namespace

std::optional<std::strong_ordering> compare_dotted_versions(std::string_view a,
                                                            std::string_view b) {
  auto numbers = [](std::string_view text) -> std::optional<std::vector<std::uint64_t>> {
    std::vector<std::uint64_t> parts;
    for (;;) {
      // Without a dot, find() gives npos and substr() takes all that is left.
      const std::string_view part = text.substr(0, text.find('.'));
      std::uint64_t value = 0;
      const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
      // The whole part must be digits that fit 64 bits, so "1..2", "1.2b" and an empty text are
      // refused.
      if (part.empty() || error != std::errc() || end != part.data() + part.size())
        return std::nullopt;
      parts.push_back(value);
      // A part as long as the text means no dot was left. "1." does not end here: its dot is
      // removed and the empty rest is refused in the next round.
      if (part.size() == text.size())
        return parts;
      text.remove_prefix(part.size() + 1);
    }
  };
  auto left = numbers(a);
  auto right = numbers(b);
  if (!left || !right)
    return std::nullopt;
  // Missing parts count as zero; otherwise the shorter vector would sort first and "1.0" would be
  // older than "1.0.0". "1.10" against "1.9.5" becomes 1,10,0 against 1,9,5 and is newer.
  const size_t size = std::max(left->size(), right->size());
  left->resize(size);
  right->resize(size);
  return *left <=> *right;
}

Result<CatalogueBuild> build_catalogue(const CatalogueBuildInput& input) {
  auto files = package_files(input.packages);
  if (!files)
    return std::move(files).error();
  const std::string base_url = trimmed_base_url(input.base_url);

  // The packages by bundle id, refusing a second package of one id.
  std::map<std::string, fs::path> by_id;
  // Keeps the new ids in file-name order, which `entries`, sorted by id, would lose.
  std::vector<std::string> new_ids;
  std::map<std::string, RemotePlugin> entries;
  // Without an earlier catalogue, an empty one of schema version 1 stands in, so each package
  // counts as new.
  const Manifest previous = input.previous.value_or(Manifest{.schema_version = 1, .plugins = {}});
  for (const fs::path& file : *files) {
    auto identity = read_identity(file);
    if (!identity)
      return std::move(identity).error();
    // emplace() leaves an existing element alone, so on a duplicate `slot` still holds the first
    // file for the message.
    const auto [slot, added] = by_id.emplace(identity->id, file);
    if (!added) {
      return CommandError::message(fmt::format("{} and {} both hold {}",
                                               path_text(slot->second.filename()),
                                               path_text(file.filename()), identity->id));
    }
    const auto known = std::find_if(previous.plugins.begin(), previous.plugins.end(),
                                    [&](const RemotePlugin& p) { return p.id == identity->id; });
    auto entry = package_entry(file, *identity, base_url,
                               known == previous.plugins.end() ? nullptr : &*known);
    if (!entry)
      return std::move(entry).error();
    if (known == previous.plugins.end())
      new_ids.push_back(identity->id);
    entries.emplace(identity->id, std::move(*entry));
  }

  CatalogueBuild build;
  build.manifest.schema_version = previous.schema_version;
  // The list is moved only now, after the loop above has finished reading it.
  build.packages = std::move(*files);
  for (const RemotePlugin& old : previous.plugins) {
    const auto updated = entries.find(old.id);
    if (updated == entries.end()) {
      build.manifest.plugins.push_back(old);
      build.notes.push_back(fmt::format("{} {} kept from the catalogue: no package holds it",
                                        old.id, old.latest_version));
    } else {
      build.manifest.plugins.push_back(std::move(updated->second));
      entries.erase(updated);
    }
  }
  // Each of these ids got an entry in the first loop and is in no earlier plugin, so the merge has
  // not erased it and at() finds it.
  for (const std::string& id : new_ids)
    build.manifest.plugins.push_back(std::move(entries.at(id)));
  return build;
}

Result<std::string> catalogue_document(const Manifest& manifest) {
  std::string document = json_text(write_manifest(manifest), 2) + "\n";
  auto read_back = read_manifest(document);
  if (!read_back)
    return std::move(read_back).error();
  // The defaulted comparison covers every field, so a value changed or lost in writing fails here.
  if (!(*read_back == manifest))
    return CommandError::message("the written catalogue does not read back as the same catalogue");
  return document;
}

}  // namespace korvale
