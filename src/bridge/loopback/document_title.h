// The page's document with another title. A browser's application window shows the document's
// title in its title bar and taskbar button, where the program's own name belongs.
// Thread-safety: a pure function.
#pragma once

#include <string>
#include <string_view>

namespace korvale::bridge {

// `html` with the text of its first <title> element replaced by `title` (its "&", "<" and ">"
// written as references); `html` unchanged when it has no title element.
std::string with_document_title(std::string_view html, std::string_view title);

}  // namespace korvale::bridge
