/*
 * Carries text between UTF-8 and Windows wide strings, strictly on the way in and lossily on the
 * way out, and joins arguments into one command line, quoting each on its own.
 */
#include <windows.h>

#include "common/text.h"
#include "platform/win32/win32_text.h"

namespace korvale::platform::win32 {

std::optional<std::wstring> to_wide(std::string_view utf8) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide texts are UTF-16");
  auto units = utf8_to_utf16(utf8);
  if (!units)
    return std::nullopt;
  return std::wstring(units->begin(), units->end());
}

std::string to_utf8(std::wstring_view wide) {
  return utf16_to_utf8_lossy(
      std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

std::wstring quote_argument(std::wstring_view argument) {
  // An empty argument goes on to be quoted, or it would vanish from the line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
    return std::wstring(argument);
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      // Held back until the next character decides: one backslash before a quote comes out as
      // three and then the quote, before a letter as just one.
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them: then each is doubled, and the quote
    // escaped.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  // Before the closing quote, every backslash is doubled.
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

std::wstring command_line(const std::vector<std::wstring>& arguments) {
  std::wstring line;
  for (const std::wstring& argument : arguments) {
    // A quoted argument is never empty, so an empty line here means the first argument.
    if (!line.empty())
      line.push_back(L' ');
    line += quote_argument(argument);
  }
  return line;
}

}  // namespace korvale::platform::win32
