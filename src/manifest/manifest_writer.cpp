/*
 * Turns a catalogue into JSON in the object form that the reader accepts. write_manifest() builds
 * the root and has plugin_json() make an entry for each plugin, in list order. An absent optional
 * value is written as null rather than left out, which the reader takes as absent again.
 */
#include "manifest/manifest.h"

namespace korvale {
namespace {

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

Json description_json(const std::optional<LocalizedDescription>& description) {
  if (!description)
    return nullptr;
  if (const auto* text = std::get_if<std::string>(&*description))
    return *text;
  // Starts as an object because a default Json is null: an empty map must come out as {}, not as a
  // missing description.
  Json by_language = Json::object();
  for (const auto& [language, text] : std::get<1>(*description))
    by_language[language] = text;
  return by_language;
}

Json plugin_json(const RemotePlugin& plugin) {
  Json entry = Json::object();
  entry["id"] = plugin.id;
  entry["name"] = plugin.name;
  entry["icon"] = optional_text(plugin.icon);
  entry["description"] = description_json(plugin.description);
  entry["hostApp"] = host_wire_name(plugin.host_app);
  entry["minHostVersion"] = optional_text(plugin.min_host_version);
  entry["latestVersion"] = plugin.latest_version;
  entry["zxpUrl"] = plugin.zxp_url;
  entry["sha256"] = optional_text(plugin.sha256);
  entry["changelogUrl"] = optional_text(plugin.changelog_url);
  return entry;
}

}  // namespace

Json write_manifest(const Manifest& manifest) {
  Json plugins = Json::array();
  // Json has no reserve() of its own, so the room is set aside in the underlying array.
  plugins.get_ref<Json::array_t&>().reserve(manifest.plugins.size());
  for (const RemotePlugin& plugin : manifest.plugins)
    plugins.push_back(plugin_json(plugin));
  Json root = Json::object();
  root["schemaVersion"] = manifest.schema_version;
  root["plugins"] = std::move(plugins);
  return root;
}

}  // namespace korvale
