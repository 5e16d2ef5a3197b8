#include "common/windows_path.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace korvale {
namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// The port number of COMn and LPTn: one ASCII digit, or a superscript one, two or three (UTF-8).
bool is_port_number(std::string_view digit) {
  if (digit.size() == 1)
    return digit[0] >= '0' && digit[0] <= '9';
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

std::string windows_join(std::string_view base, std::string_view leaf) {
  std::string joined(base);
  if (!joined.empty() && joined.back() != '\\' && joined.back() != '/')
    joined += '\\';
  joined += leaf;
  return joined;
}

bool is_windows_device_name(std::string_view name) {
  // Windows looks at the part before the first dot, without the spaces that end it.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ')
    base.remove_suffix(1);
  constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN",    "AUX",
                                                        "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view device : kDevices) {
    if (equals_ignoring_ascii_case(base, device))
      return true;
  }
  if (base.size() < 4)
    return false;
  const std::string_view port = base.substr(0, 3);
  return (equals_ignoring_ascii_case(port, "COM") || equals_ignoring_ascii_case(port, "LPT")) &&
         is_port_number(base.substr(3));
}

}  // namespace korvale
