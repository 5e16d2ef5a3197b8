/*
 * Turns the application's configuration JSON into an AppConfig, or into an error that names the
 * key at fault. parse_app_config reads the top-level keys, then "build", then "window" through
 * read_window, which passes the background to parse_colour. Each object is read by its own Reader,
 * which notes its first failure and lets the later reads run on, so the caller must check error()
 * before it uses the values.
 */
#include "bridge/app_config.h"

#include <charconv>

#include "common/json.h"

namespace korvale::bridge {
namespace {

CommandError config_error(std::string_view key, std::string_view expected) {
  return CommandError::json("application configuration: \"" + std::string(key) + "\" must be " +
                            std::string(expected));
}

// Reads the members of one object, remembering the first that is missing or mistyped.
class Reader {
 public:
  // Keeps only a reference, so the object must outlive the reader; this is why parse_app_config
  // holds each section in a named local.
  explicit Reader(const Json& object) : object_(object) {}

  void text(std::string_view key, std::string& out) {
    const Json* value = find(key);
    if (value != nullptr && value->is_string())
      out = value->get<std::string>();
    else
      fail(key, "a string");
  }
  void number(std::string_view key, double& out) {
    const Json* value = find(key);
    if (value != nullptr && value->is_number())
      out = value->get<double>();
    else
      fail(key, "a number");
  }
  void flag(std::string_view key, bool& out) {
    const Json* value = find(key);
    if (value != nullptr && value->is_boolean())
      out = value->get<bool>();
    else
      fail(key, "true or false");
  }
  const std::optional<CommandError>& error() const { return error_; }
  // Later failures are dropped: if "label" and "width" are both wrong, the error names "label".
  void fail(std::string_view key, std::string_view expected) {
    if (!error_)
      error_ = config_error(key, expected);
  }

 private:
  // Gives null for an absent key and also when the value read is no object, so a missing "window"
  // section ends in an error about "label".
  const Json* find(std::string_view key) const {
    if (!object_.is_object())
      return nullptr;
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }

  const Json& object_;
  std::optional<CommandError> error_;
};

Result<WindowConfig> read_window(const Json& table) {
  WindowConfig window;
  Reader r(table);
  r.text("label", window.label);
  r.text("title", window.title);
  r.text("url", window.start_page);
  r.number("width", window.width);
  r.number("height", window.height);
  r.number("minWidth", window.min_width);
  r.number("minHeight", window.min_height);
  r.flag("resizable", window.resizable);
  r.flag("maximizable", window.maximizable);
  r.flag("minimizable", window.minimizable);
  r.flag("closable", window.closable);
  r.flag("decorations", window.decorations);
  r.flag("visible", window.visible);
  r.flag("focus", window.focus);
  r.flag("center", window.center);
  r.flag("fullscreen", window.fullscreen);
  r.flag("maximized", window.maximized);
  r.flag("alwaysOnTop", window.always_on_top);
  r.flag("alwaysOnBottom", window.always_on_bottom);
  r.flag("skipTaskbar", window.skip_taskbar);
  r.flag("shadow", window.shadow);
  r.flag("dragDropEnabled", window.drag_drop);
  r.flag("zoomHotkeysEnabled", window.zoom_hotkeys);
  r.text("icon", window.icon);
  std::string colour;
  r.text("backgroundColor", colour);
  // Checked before the colour is parsed, since a failed read leaves it empty and would be reported
  // as a malformed colour.
  if (r.error())
    return *r.error();
  auto background = parse_colour(colour);
  if (!background)
    return config_error("backgroundColor", "a colour \"#rrggbb\" or \"#rrggbbaa\"");
  window.background = *background;
  return window;
}

}  // namespace

Result<Rgba> parse_colour(std::string_view text) {
  if ((text.size() != 7 && text.size() != 9) || text.front() != '#')
    return CommandError::message("not a colour");
  // Alpha starts at 255, so the six-digit form is opaque.
  std::uint8_t parts[4] = {0, 0, 0, 255};
  // Seven characters give three rounds and nine give four; "#ff8000" becomes 255, 128, 0 with
  // alpha 255.
  for (size_t i = 0; i * 2 + 1 < text.size(); ++i) {
    const char* first = text.data() + 1 + i * 2;
    auto [end, error] = std::from_chars(first, first + 2, parts[i], 16);
    // from_chars stops without an error at the first character that is no hex digit, so "1g" would
    // pass as 1 without the check on end.
    if (error != std::errc() || end != first + 2)
      return CommandError::message("not a colour");
  }
  return Rgba{parts[0], parts[1], parts[2], parts[3]};
}

Result<AppConfig> parse_app_config(std::string_view app_json) {
  // The false turns off exceptions; malformed text yields a discarded value instead.
  const Json doc = Json::parse(app_json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    return CommandError::json("application configuration: not a JSON object");
  AppConfig config;
  Reader r(doc);
  r.text("productName", config.identity.product_name);
  r.text("version", config.identity.version);
  r.text("identifier", config.identity.identifier);
  r.text("packageName", config.identity.package_name);
  if (r.error())
    return *r.error();
  const Json build_table = doc.value("build", Json());
  Reader build(build_table);
  build.text("devUrl", config.dev_url);
  if (build.error())
    return *build.error();
  const Json window_table = doc.value("window", Json());
  auto window = read_window(window_table);
  if (!window)
    return std::move(window).error();
  config.window = std::move(*window);
  return config;
}

}  // namespace korvale::bridge
