/*
 * Reads the capability document into a set of granted names and URL patterns, then answers
 * permission questions from it. Parsing flattens each facility and operation into one
 * "facility.operation" key, the form allows() looks up. Grants and URL scopes are separate checks:
 * allows() ignores the URL, and url_allowed() ignores whether the permission was granted. Both
 * match their patterns with glob_matches().
 */
#include "bridge/permission_set.h"

#include <algorithm>
#include <cctype>

#include "common/json.h"

namespace korvale::bridge {
namespace {

CommandError shape_error(std::string_view what) {
  return CommandError::json(std::string("capability document: ") + std::string(what));
}

bool is_string_array(const Json& value) {
  return value.is_array() &&
         std::all_of(value.begin(), value.end(), [](const Json& item) { return item.is_string(); });
}

// The URL with its scheme (the part before the first ':') in lower case.
std::string with_lower_scheme(std::string_view url) {
  std::string text(url);
  const size_t colon = text.find(':');
  // Without a colon there is no scheme, so the range is empty and the text stays as it was.
  const size_t end = colon == std::string::npos ? 0 : colon;
  std::transform(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

// Only '*' is special; it matches any run of characters, also an empty one and also across '/' or
// '.'. The whole text must match, not just a part.
bool glob_matches(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with one back-tracking point: linear in practice, no recursion.
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Let the last star take one more character and retry after it. With "a*b" and "acbb" the
      // star first takes nothing, then "c", then "cb", and the final "b" matches.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  // The text is used up, so only stars, which can match nothing, may remain.
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

Result<PermissionSet> PermissionSet::parse(std::string_view capability_json) {
  const Json doc = Json::parse(capability_json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    return shape_error("not a JSON object");
  PermissionSet set;
  // A missing list reads as null and fails here, whereas missing "scopes" default to an empty
  // object below.
  if (!is_string_array(doc.value("windows", Json())))
    return shape_error("\"windows\" must be a list of labels");
  for (const Json& label : doc["windows"])
    set.windows_.push_back(label.get<std::string>());
  set.local_ = doc.value("local", false);

  const Json& permissions = doc.value("permissions", Json());
  if (!permissions.is_object())
    return shape_error("\"permissions\" must be an object");
  for (const auto& [facility, operations] : permissions.items()) {
    if (!is_string_array(operations))
      return shape_error("the operations of \"" + facility + "\" must be a list of names");
    for (const Json& operation : operations)
      set.granted_.insert(facility + "." + operation.get<std::string>());
  }

  const Json scopes = doc.value("scopes", Json::object());
  if (!scopes.is_object())
    return shape_error("\"scopes\" must be an object");
  for (const auto& [permission, scope] : scopes.items()) {
    if (!scope.is_object() || !is_string_array(scope.value("allow", Json())))
      return shape_error("the scope of \"" + permission + "\" needs an \"allow\" list");
    // Creates the entry even for an empty "allow" list, so that url_allowed() then refuses every
    // URL instead of treating the permission as unscoped.
    auto& patterns = set.url_scopes_[permission];
    for (const Json& pattern : scope["allow"])
      patterns.push_back(with_lower_scheme(pattern.get<std::string>()));
  }
  return set;
}

bool PermissionSet::allows(std::string_view permission, const CallOrigin& origin) const {
  // Calls from elsewhere than the own page, or any call when the document does not set "local",
  // are refused whatever was granted.
  if (!origin.own_page || !local_)
    return false;
  const bool window_covered = std::any_of(
      windows_.begin(), windows_.end(),
      [&](const std::string& pattern) { return glob_matches(pattern, origin.window_label); });
  return window_covered && granted_.find(permission) != granted_.end();
}

bool PermissionSet::url_allowed(std::string_view permission, std::string_view url) const {
  auto scope = url_scopes_.find(permission);
  // A permission without a scope entry has no URL limit.
  if (scope == url_scopes_.end())
    return true;
  const std::string normalised = with_lower_scheme(url);
  return std::any_of(scope->second.begin(), scope->second.end(),
                     [&](const std::string& pattern) { return glob_matches(pattern, normalised); });
}

}  // namespace korvale::bridge
