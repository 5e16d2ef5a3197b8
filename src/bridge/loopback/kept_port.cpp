/*
 * Carries the port through a small text file around the server's bind. bind_kept_port() reads the
 * file, tries that port, falls back to any free one and writes the file only when the port
 * changed. Trouble with the file does not stop a start: a failed read counts as 0, a failed write
 * is only logged.
 */
#include "bridge/loopback/kept_port.h"

#include <charconv>
#include <string>
#include <system_error>

#include "app/logging.h"
#include "common/text.h"
#include "platform/platform.h"

namespace korvale::bridge {
namespace {

constexpr int kHighestPort = 65535;

std::optional<int> parse_port(std::string_view text) {
  // keep_port() ends the number with a newline, which from_chars would leave unread.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.remove_suffix(1);
  int port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // from_chars accepts a leading number, so the end is checked too: "80a" is refused, and 70000
  // for its range.
  if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > kHighestPort)
    return std::nullopt;
  return port;
}

}  // namespace

std::optional<BoundPort> bind_preferring(LoopbackServer& server, int preferred) {
  if (auto bound = server.bind(preferred))
    return BoundPort{*bound, false};
  // Any free port was what just failed.
  if (preferred == 0)
    return std::nullopt;
  if (auto bound = server.bind(0))
    return BoundPort{*bound, true};
  return std::nullopt;
}

int read_kept_port(const std::filesystem::path& file) {
  std::FILE* stream = platform::open_file(file, "rb");
  if (stream == nullptr)
    return 0;
  char buffer[16] = {};
  const size_t read = std::fread(buffer, 1, sizeof(buffer) - 1, stream);
  std::fclose(stream);
  return parse_port(std::string_view(buffer, read)).value_or(0);
}

Result<void> keep_port(const std::filesystem::path& file, int port) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error)
    return platform::io_error(error);
  std::FILE* stream = platform::open_file(file, "wb");
  if (stream == nullptr)
    return CommandError::io("cannot write " + path_text(file));
  const std::string text = std::to_string(port) + "\n";
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  // Buffered bytes may fail to reach the file only at fclose(), which comes first so that the
  // stream is closed after a failed write too.
  if (std::fclose(stream) != 0 || !written)
    return CommandError::io("cannot write " + path_text(file));
  return {};
}

std::optional<BoundPort> bind_kept_port(LoopbackServer& server, const std::filesystem::path& file) {
  const int kept = read_kept_port(file);
  auto bound = bind_preferring(server, kept);
  if (!bound)
    return std::nullopt;
  auto log = logging::logger("korvale::serve");
  if (bound->moved)
    log->warn("port {} is in use by another program; the page now has port {}", kept, bound->port);
  // On a first start `kept` is 0, so the port is written although nothing moved.
  if (bound->port != kept) {
    if (auto kept_now = keep_port(file, bound->port); !kept_now)
      log->warn("the port {} is not kept for the next start: {}", bound->port,
                kept_now.error().text());
  }
  return bound;
}

}  // namespace korvale::bridge
