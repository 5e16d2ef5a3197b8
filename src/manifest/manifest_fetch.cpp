/*
 * Downloads the catalogue and reads it strictly, passing on a failed request's error but turning
 * any refusal by the reader into one general http error.
 */
#include "manifest/manifest_fetch.h"

#include "net/http_client.h"

namespace korvale {

Result<Manifest> fetch_manifest(const std::string& url) {
  Result<std::string> body =
      net::get(url, {.user_agent = kCatalogueUserAgent, .body_limit = kCatalogueLimit});
  if (!body)
    return std::move(body).error();
  Result<Manifest> manifest = read_manifest(*body);
  if (!manifest)
    return CommandError::http("error decoding response body");  // the reader's detail stays here
  return manifest;
}

}  // namespace korvale
