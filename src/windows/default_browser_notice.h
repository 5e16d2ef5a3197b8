// The texts of the box shown while the page is in the default browser, in the program's six
// languages: it keeps the program running, and its buttons say what they do.
// Thread-safety: pure functions.
#pragma once

#include <string_view>

namespace korvale::windows {

struct DefaultBrowserNotice {
  const char* message;
  const char* show_the_page;
  const char* quit;
};

// The texts in `language`, a two-letter language code ("en", "ko", "ja", "de", "fr", "it");
// English for any other.
const DefaultBrowserNotice& default_browser_notice(std::string_view language);

}  // namespace korvale::windows
