#include "shell/gtk.system.h"

#include <unistd.h>

#include <gio/gio.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "platform/platform.h"
#include "updater/install.h"

namespace korvale::shell {
namespace {

Result<void> launch(const std::string& uri, std::string_view what) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
    return {};
  CommandError failure =
      CommandError::message(fmt::format("cannot open {}: {}", what, error->message));
  g_error_free(error);
  return failure;
}

// A URI for `target`: addresses stay as they are, absolute paths become file URIs.
std::string as_uri(std::string_view target) {
  if (!target.empty() && target.front() == '/') {
    gchar* uri = g_filename_to_uri(std::string(target).c_str(), nullptr, nullptr);
    std::string text = uri != nullptr ? uri : "";
    g_free(uri);
    return text;
  }
  return std::string(target);
}

void flush_output() {
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  std::fflush(stdout);
  std::fflush(stderr);
}

}  // namespace

Result<void> open_with_default_handler(std::string_view uri) {
  return launch(as_uri(uri), uri);
}

Result<void> reveal_in_file_manager(std::string_view path) {
  std::error_code error;
  const std::filesystem::path file(path);
  if (!file.is_absolute())
    return CommandError::message(fmt::format("cannot reveal {}: not an absolute path", path));
  if (!std::filesystem::exists(file, error))
    return platform::io_error(error ? error
                                    : std::make_error_code(std::errc::no_such_file_or_directory));
  return launch(as_uri(file.parent_path().string()), path);
}

void end_process(int code) {
  flush_output();
  _exit(code);
}

Result<void> restart_program() {
  // The executable's path, not /proc/self/exe: after a self-update that link still names the old,
  // replaced file, and the restart must run the new one.
  auto executable = updater::current_executable();
  if (!executable)
    return std::move(executable).error();
  flush_output();
  return updater::restart_process(*executable);
}

}  // namespace korvale::shell
