// What a started program wrote, watched the same way on every platform.
#include <thread>

#include "support/child_process.h"

namespace korvale::test {

std::optional<std::smatch> ChildProcess::wait_for_output(const std::regex& pattern,
                                                         std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    matched_text_ = output();
    std::smatch match;
    if (std::regex_search(matched_text_, match, pattern))
      return match;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

}  // namespace korvale::test
