/*
 * Passes command-line arguments from one run to the next through a JSON file, and clears a
 * download folder in the background. The ending run writes its arguments as an array of strings;
 * the next run reads and deletes the file. A missing or damaged file counts as an empty list, so
 * the start goes on.
 */
#include "windows/update_handover.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#include "app/logging.h"
#include "common/json.h"
#include "common/text.h"
#include "platform/platform.h"

namespace korvale::windows {
namespace {

// How long the removal of the downloaded setups waits for the setup to end.
constexpr auto kRemovalPatience = std::chrono::seconds(120);
constexpr auto kRemovalRetry = std::chrono::milliseconds(500);

std::string read_text(const std::filesystem::path& file) {
  std::string text;
  std::FILE* stream = platform::open_file(file, "rb");
  if (stream == nullptr)
    return text;
  char buffer[4096];
  for (size_t read; (read = std::fread(buffer, 1, sizeof(buffer), stream)) > 0;)
    text.append(buffer, read);
  std::fclose(stream);
  return text;
}

}  // namespace

bool take_flag(std::vector<std::string>& arguments, std::string_view flag) {
  const auto kept = std::remove(arguments.begin(), arguments.end(), flag);
  const bool found = kept != arguments.end();
  arguments.erase(kept, arguments.end());
  return found;
}

Result<void> save_restart_arguments(const std::filesystem::path& file,
                                    const std::vector<std::string>& arguments) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error)
    return platform::io_error(error);
  const std::string text = json_text(Json(arguments));
  std::FILE* stream = platform::open_file(file, "wb");
  if (stream == nullptr)
    return CommandError::io("cannot write " + path_text(file));
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  // The close comes first in the condition so that it also happens after a short write. Its own
  // failure counts too, since buffered bytes may be written only then.
  if (std::fclose(stream) != 0 || !written)
    return CommandError::io("cannot write " + path_text(file));
  return {};
}

std::vector<std::string> take_restart_arguments(const std::filesystem::path& file,
                                                std::vector<std::string> given) {
  const std::string text = read_text(file);
  std::error_code ignored;
  // Removed before `given` is looked at, so that arguments meant for this start do not turn up in
  // a later one.
  std::filesystem::remove(file, ignored);
  if (!given.empty())
    return given;
  // Parsing without exceptions turns empty or damaged text into a value that is not an array.
  const Json kept = Json::parse(text, nullptr, false);
  std::vector<std::string> arguments;
  if (!kept.is_array())
    return arguments;
  for (const Json& argument : kept) {
    // One element of another type drops the whole list: ["--a", 5] gives no arguments, not just
    // the first.
    if (!argument.is_string())
      return {};
    arguments.push_back(argument.get<std::string>());
  }
  return arguments;
}

void remove_update_downloads(std::filesystem::path folder) {
  std::error_code error;
  if (!std::filesystem::exists(folder, error))
    return;
  std::thread([folder = std::move(folder)] {
    auto log = logging::logger("korvale::windows");
    const auto deadline = std::chrono::steady_clock::now() + kRemovalPatience;
    std::error_code failed;
    while (true) {
      failed.clear();
      std::filesystem::remove_all(folder, failed);
      // The deadline is checked after an attempt, so at least one is made; 120 seconds at 500 ms
      // apart allow about 240. A folder that is already gone counts as removed.
      if (!failed || std::chrono::steady_clock::now() >= deadline)
        break;
      std::this_thread::sleep_for(kRemovalRetry);
    }
    if (failed)
      log->warn("the downloaded update in {} stays: {}", path_text(folder), failed.message());
    else
      log->info("removed the downloaded update in {}", path_text(folder));
  }).detach();
}

}  // namespace korvale::windows
