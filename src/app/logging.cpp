/*
 * Sets up spdlog for the whole process: the options and the environment decide the sink and the
 * level filter, and loggers are then created per target on that sink. The filter and sink sit in
 * one mutex-guarded state that init() fills and logger() reads. A logger gets its level once, at
 * creation, so init() drops the registered ones and later logger() calls rebuild them with the new
 * filter.
 */
#include "app/logging.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/base_sink.h>

#include "build_config.h"
#include "common/warnings.h"
#include "platform/platform.h"

namespace korvale::logging {
namespace {

// Letter case does not matter: "WARN" and "warn" give the same level. Words outside this list,
// such as "warning", give nothing, and Filter::parse then takes a bare one as a target name.
std::optional<spdlog::level::level_enum> parse_level(std::string_view word) {
  std::string lower(word);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "trace")
    return spdlog::level::trace;
  if (lower == "debug")
    return spdlog::level::debug;
  if (lower == "info")
    return spdlog::level::info;
  if (lower == "warn")
    return spdlog::level::warn;
  if (lower == "error")
    return spdlog::level::err;
  if (lower == "off")
    return spdlog::level::off;
  return std::nullopt;
}

// The lambda takes unsigned char because std::isalnum is undefined for the negative values a plain
// char can have for non-ASCII bytes.
bool is_target_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.';
  });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// Prints the level in upper case ("INFO"), as log readers expect.
class UpperLevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    // Indexed by spdlog's level number, so the order must follow its enum, from trace at 0 to off
    // at 6. Levels err (4) and critical (5) both print as "ERROR".
    static constexpr std::string_view kNames[] = {"TRACE", "DEBUG", "INFO", "WARN",
                                                  "ERROR", "ERROR", "OFF"};
    const std::string_view name = kNames[static_cast<int>(msg.level)];
    dest.append(name.data(), name.data() + name.size());
  }
  // The pattern formatter calls this to copy its custom flags when it is cloned itself.
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<UpperLevelFlag>();
  }
};

struct State {
  std::mutex mutex;
  Filter filter;
  spdlog::sink_ptr sink;
};

// Built on the first call, so logger() also works when used before init() or during static
// initialisation.
State& state() {
  static State instance;
  return instance;
}

// A directive list that does not parse is passed over silently and the next source is tried. The
// last step dereferences without a check, so kDefaultFilter must remain a valid list.
Filter choose_filter(std::string_view default_filter) {
  const char* override_text = std::getenv(kFilterVariable);
  if (override_text != nullptr && *override_text != '\0') {
    if (auto parsed = Filter::parse(override_text))
      return *parsed;
  }
  if (auto parsed = Filter::parse(default_filter))
    return *parsed;
  return *Filter::parse(kDefaultFilter);
}

spdlog::color_mode colour_mode(const Options& options) {
  const char* no_color = std::getenv("NO_COLOR");
  if (no_color != nullptr && *no_color != '\0')
    return spdlog::color_mode::never;
  return options.colour_only_on_terminal ? spdlog::color_mode::automatic
                                         : spdlog::color_mode::always;
}

// Appends each record to a file opened by its full (UTF-16 on Windows) name, shared with other
// processes: a restarting program writes to it while the ending one still holds it.
class AppendFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Takes ownership of `file`, which must not be null; the destructor closes it. Copying is
  // deleted because two sinks would close the same file twice.
  explicit AppendFileSink(std::FILE* file) : file_(file) {}
  ~AppendFileSink() override { std::fclose(file_); }
  AppendFileSink(const AppendFileSink&) = delete;
  AppendFileSink& operator=(const AppendFileSink&) = delete;

 protected:
  // Called by base_sink with its mutex held, so threads sharing this sink do not mix their lines.
  // The flush after each record keeps it from being lost in the C buffer if the program ends
  // abruptly.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
  }
  void flush_() override { std::fflush(file_); }

 private:
  std::FILE* file_;
};

std::shared_ptr<spdlog::sinks::sink> open_file_sink(const std::filesystem::path& path) {
  std::error_code error;
  // The error is not checked here: a folder that is still missing makes the open below fail, which
  // returns null. A bare file name has an empty parent path, and the open goes ahead regardless.
  std::filesystem::create_directories(path.parent_path(), error);
  std::FILE* file = platform::open_file(path, "ab");
  if (file == nullptr)
    return nullptr;
  return std::make_shared<AppendFileSink>(file);
}

std::shared_ptr<spdlog::sinks::sink> make_sink(const Options& options) {
  if (options.file) {
    if (auto file = open_file_sink(*options.file))
      return file;
  }
  const spdlog::color_mode mode = colour_mode(options);
  if (options.to_standard_error)
    return std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>(mode);
  return std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>(mode);
}

}  // namespace

// Directives apply from left to right, so a later one for the same target wins. For example,
// "info,net=debug" sets the default to info and net to debug, "net" alone puts net at trace and
// leaves the rest at err, and "net=loud" rejects the whole list. An empty list is valid and shows
// errors only.
std::optional<Filter> Filter::parse(std::string_view directives) {
  Filter filter;
  filter.default_level = spdlog::level::err;  // a list without a bare level shows errors only
  while (!directives.empty()) {
    const size_t comma = directives.find(',');
    std::string_view directive = trim(directives.substr(0, comma));
    directives =
        comma == std::string_view::npos ? std::string_view() : directives.substr(comma + 1);
    // Lets stray commas pass, as in "info,,net=debug".
    if (directive.empty())
      continue;
    const size_t equals = directive.find('=');
    if (equals == std::string_view::npos) {
      // Level words are tried first, so a target that is itself called "info" can only be set with
      // an equals sign, as in "info=debug".
      if (auto level = parse_level(directive)) {
        filter.default_level = *level;
      } else if (is_target_name(directive)) {
        filter.targets[std::string(directive)] = spdlog::level::trace;
      } else {
        return std::nullopt;
      }
      continue;
    }
    const std::string_view target = trim(directive.substr(0, equals));
    const auto level = parse_level(trim(directive.substr(equals + 1)));
    if (!is_target_name(target) || !level)
      return std::nullopt;
    filter.targets[std::string(target)] = *level;
  }
  return filter;
}

// Matches the whole name: a directive for "a" does not cover "a::b", which gets the default level.
spdlog::level::level_enum Filter::level_for(std::string_view target) const {
  auto it = targets.find(target);
  return it == targets.end() ? default_level : it->second;
}

void init(const Options& options) {
  auto sink = make_sink(options);
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  // The '*' flag must be added before set_pattern(), which compiles the pattern. Only the level
  // lies between %^ and %$, so only it is coloured. The literal Z is correct because the formatter
  // was created with UTC time.
  formatter->add_flag<UpperLevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %n: %v");
  sink->set_formatter(std::move(formatter));

  State& s = state();
  std::lock_guard lock(s.mutex);
  s.filter = choose_filter(options.default_filter);
  s.sink = std::move(sink);
  // Registered loggers still hold the old sink and levels. A pointer obtained before this call
  // goes on using them, so callers should ask logger() again after init().
  spdlog::drop_all();
  auto fallback = std::make_shared<spdlog::logger>("default", s.sink);
  fallback->set_level(s.filter.default_level);
  spdlog::set_default_logger(fallback);
  // Both writers call logger(), which locks the mutex held here, so they must not run before
  // init() returns.
  set_warning_writer([](std::string_view text) { logger(kLibraryTarget)->warn("{}", text); });
  set_journal_writer([](std::string_view text) { logger(kJournalTarget)->info("{}", text); });
}

// Lookup and registration share one lock, because two threads could otherwise both create the same
// target and spdlog throws when a name is registered twice.
std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  const std::string name(target);
  if (auto existing = spdlog::get(name))
    return existing;
  // Before init() there is no sink, so records go to standard output under the default Filter,
  // which is info for every target.
  if (!s.sink)
    s.sink = std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>();
  auto created = std::make_shared<spdlog::logger>(name, s.sink);
  created->set_level(s.filter.level_for(target));
  created->flush_on(spdlog::level::trace);
  spdlog::register_logger(created);
  return created;
}

void write_start_line() {
  logger(kLibraryTarget)->info("Korvale Plugin Launcher v{} starting", build::version());
}

}  // namespace korvale::logging
