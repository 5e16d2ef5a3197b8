/*
 * Swaps the text between the first "<title>" and the "</title>" after it for an escaped title,
 * copying everything else.
 */
#include "bridge/loopback/document_title.h"

namespace korvale::bridge {

std::string with_document_title(std::string_view html, std::string_view title) {
  constexpr std::string_view kOpen = "<title>";
  constexpr std::string_view kClose = "</title>";
  const size_t open = html.find(kOpen);
  // A missing opening tag passes npos on, so the one test below covers both tags.
  const size_t close = open == std::string_view::npos ? open : html.find(kClose, open);
  if (close == std::string_view::npos)
    return std::string(html);
  std::string result(html.substr(0, open + kOpen.size()));
  for (char c : title) {
    switch (c) {
      case '&':
        result += "&amp;";
        break;
      case '<':
        result += "&lt;";
        break;
      case '>':
        result += "&gt;";
        break;
      default:
        result += c;
    }
  }
  // Resumes at the closing tag, which leaves the old text out.
  result += html.substr(close);
  return result;
}

}  // namespace korvale::bridge
