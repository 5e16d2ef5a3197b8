/*
 * Installs a GLib log writer that hands each structured record to the logger named after its
 * domain.
 */
#include "shell/gtk.logging.h"

#include <glib.h>

#include <string>

#include "app/logging.h"

namespace korvale::shell {
namespace {

spdlog::level::level_enum level_of(GLogLevelFlags flags) {
  // The flags are bits and the most severe is tested first: a record with both CRITICAL and
  // WARNING set becomes err.
  if ((flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0)
    return spdlog::level::err;
  if ((flags & G_LOG_LEVEL_WARNING) != 0)
    return spdlog::level::warn;
  if ((flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) != 0)
    return spdlog::level::info;
  return spdlog::level::debug;
}

std::string field_text(const GLogField& field) {
  const char* text = static_cast<const char*>(field.value);
  if (text == nullptr)
    return {};
  // A negative length means NUL-terminated text; otherwise it counts the bytes, which need no
  // terminator.
  return field.length < 0 ? std::string(text)
                          : std::string(text, static_cast<size_t>(field.length));
}

GLogWriterOutput write_record(GLogLevelFlags flags, const GLogField* fields, gsize count,
                              gpointer) {
  // Stands when the record has no GLIB_DOMAIN field.
  std::string domain = "glib";
  std::string message;
  for (gsize i = 0; i < count; ++i) {
    const std::string_view key = fields[i].key;
    if (key == "GLIB_DOMAIN")
      domain = field_text(fields[i]);
    else if (key == "MESSAGE")
      message = field_text(fields[i]);
  }
  const auto level = level_of(flags);
  auto target = logging::logger(domain);
  // The message is logged as an argument, so braces in it are not read as a format.
  if (target->should_log(level))
    target->log(level, "{}", message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_glib_logs_to_logger() {
  g_log_set_writer_func(&write_record, nullptr, nullptr);
}

}  // namespace korvale::shell
