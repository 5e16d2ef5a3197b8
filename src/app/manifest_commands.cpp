/*
 * Fetches the catalogue manifest from the page's "url", or from the configured address when that
 * is absent or null, and answers with it as JSON.
 */
#include "app/args.h"
#include "app/command_table.h"
#include "manifest/manifest_fetch.h"

namespace korvale {

Result<Json> fetch_manifest_command(const Json& args, CommandContext& context) {
  auto url = ArgReader("fetch_manifest", args).optional<std::string>("url");
  if (!url)
    return std::move(url).error();
  Result<Manifest> manifest = fetch_manifest(url->value_or(context.settings.catalogue_url));
  if (!manifest)
    return std::move(manifest).error();
  return write_manifest(*manifest);
}

}  // namespace korvale
