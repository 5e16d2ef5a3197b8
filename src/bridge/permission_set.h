// PermissionSet: which operations of the shell's facilities the page may call, from which
// window and which page, and the URL allow-lists of the operations that open addresses. Built
// once from the compiled-in capability file; nothing here changes while the program runs.
// Thread-safety: immutable after parse(); every const member may be called from any thread.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace korvale::bridge {

// Where a page call comes from.
struct CallOrigin {
  std::string_view window_label;
  // True when the calling document is the application's own page (the embedded page, or the
  // development server in a development build).
  bool own_page = false;

  // A call of the application's own page, shown in the window labelled `label`.
  static CallOrigin own_page_in(std::string_view label) { return {label, true}; }
  // A call of any other document (a page the user navigated to), shown in that window.
  static CallOrigin other_page_in(std::string_view label) { return {label, false}; }
};

class PermissionSet {
 public:
  // Reads a capability document: "windows" (labels), "local" (whether the own page is
  // covered), "permissions" ({facility: [operation, …]}) and "scopes" ({"facility.operation":
  // {"allow": [pattern, …]}}). A document that does not have this shape is an error.
  static Result<PermissionSet> parse(std::string_view capability_json);

  // True iff `permission` ("window.inner_size") is granted and the origin is covered: its window
  // label is one of the capability's windows and the call comes from the own page.
  bool allows(std::string_view permission, const CallOrigin& origin) const;

  // True iff `permission` has no allow-list, or `url` matches one of its patterns. A '*' in a
  // pattern matches any run of characters; the URL's scheme is compared without letter case.
  bool url_allowed(std::string_view permission, std::string_view url) const;

  // Number of granted operations.
  size_t size() const { return granted_.size(); }

 private:
  std::set<std::string, std::less<>> granted_;
  std::vector<std::string> windows_;
  bool local_ = false;
  std::map<std::string, std::vector<std::string>, std::less<>> url_scopes_;
};

// True iff `text` matches `pattern`, where '*' matches any run of characters.
bool glob_matches(std::string_view pattern, std::string_view text);

}  // namespace korvale::bridge
