/*
 * Hosts the page in a WebKitGTK view and carries traffic both ways. The page's files are served
 * from embedded assets through a custom URI scheme; its calls arrive as JSON text, are checked in
 * receive() and passed to the dispatcher, and the answers return as scripts evaluated in the page.
 * Answers may be produced on another thread, so they pass through run_on_main before touching the
 * view. Navigation that would leave the page is stopped and, where it qualifies, handed to the
 * external opener. The constructor connects the handlers first; load_start_page() is called
 * afterwards.
 */
#include "shell/wkg.webview.h"

#include <memory>

#include <fmt/format.h>

#include "app/logging.h"
#include "bridge/startup_trace.h"
#include "common/error_json.h"
#include "shell/gtk.dialogs.h"

namespace korvale::shell {
namespace {

// Finishes a scheme request with a short plain-text body, used by serve() for its failures. The
// length is given in bytes, not characters, and g_bytes_new copies the text, so the caller's
// string may go away at once.
void finish_with_text(WebKitURISchemeRequest* request, int status, const char* reason,
                      const std::string& text) {
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only the references made here; WebKit keeps its own for as long as it is still
  // reading the response.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

bool has_prefix(std::string_view text, std::string_view prefix) {
  // substr clamps the length, so a text shorter than the prefix simply compares unequal: "ab"
  // against "abc" gives false.
  return text.substr(0, prefix.size()) == prefix;
}

// The asset's bytes for a response: a file stored as it is (fonts, images) is handed over from
// the program's own memory without a copy, a compressed one is decompressed.
Result<GBytes*> asset_bytes(const assets::EmbeddedAsset& asset) {
  // An entry whose stored length differs from its declared size does not take this shortcut; it
  // goes through read_asset, which can report an error. The static bytes must stay valid for the
  // life of the process, since GLib only points at them.
  if (asset.encoding == assets::AssetEncoding::identity && asset.stored.size() == asset.size)
    return g_bytes_new_static(asset.stored.data(), asset.stored.size());
  auto bytes = assets::read_asset(asset);
  if (!bytes)
    return std::move(bytes).error();
  // The string moves to the heap so that the GBytes can point into its buffer. The free function
  // deletes it when the last reference is dropped, which may be long after this function has
  // returned.
  auto* owned = new std::string(std::move(*bytes));
  return g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

std::string scheme_of(std::string_view uri) {
  // "about:blank" gives "about"; text without a colon gives an empty scheme, which matches none of
  // the schemes on_decide_policy compares with.
  const size_t colon = uri.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(uri.substr(0, colon));
}

// A step the page's trace script tells: {"step": text, "time": its page time}.
void on_trace_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  if (!jsc_value_is_string(value))
    return;
  gchar* text = jsc_value_to_string(value);
  // With exceptions turned off, malformed text yields a discarded value, which is not an object
  // and so fails the check below. The parsed value holds its own copy, so the text can be freed
  // straight away.
  const Json note = Json::parse(text, nullptr, false);
  g_free(text);
  // A missing key falls back to null and fails the type test, so the typed reads below cannot
  // throw.
  if (note.is_object() && note.value("step", Json()).is_string() &&
      note.value("time", Json()).is_number())
    startup_trace::mark_at(note["time"].get<double>(), note["step"].get<std::string>());
}

// The page's own start-up steps, told by the trace script over the handler "korvaleTrace".
void trace_page_steps(WebKitUserContentManager* content) {
  WebKitUserScript* script =
      webkit_user_script_new(startup_trace_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // Connected before the handler name is registered, so that no message can arrive without a
  // receiver.
  g_signal_connect(content, "script-message-received::korvaleTrace", G_CALLBACK(&on_trace_message),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "korvaleTrace");
}

// The first commit and the first finished load of the window's document.
void trace_load_steps(WebKitWebView* view) {
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_COMMITTED)
                       startup_trace::mark_once("load committed");
                     else if (event == WEBKIT_LOAD_FINISHED)
                       startup_trace::mark_once("load finished");
                   }),
                   nullptr);
}

}  // namespace

std::string script_json(const Json& value) {
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

void run_on_main(std::function<void()> task) {
  // The task is boxed on the heap because it may run after this call has returned. When the caller
  // already owns the main context, GLib runs it directly, before run_on_main returns; otherwise it
  // is queued. In both cases the last callback deletes the box.
  auto* boxed = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Removing the source makes the task run once.
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

PageView::PageView(PageViewOptions options, Dispatcher dispatch, ExternalOpener open_external,
                   GtkWindow* dialog_parent)
    : options_(std::move(options)),
      dispatch_(std::move(dispatch)),
      open_external_(std::move(open_external)),
      dialog_parent_(dialog_parent) {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", options_.data_folder.c_str(), "base-cache-directory",
      options_.cache_folder.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // Here and in the signal connections below, WebKit is given a bare pointer to this object, so
  // the PageView must outlive the web context and the view.
  webkit_web_context_register_uri_scheme(context, kPageScheme, &PageView::on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Marks the scheme as a secure context, which some web features require; the next call lets
  // cross-origin requests be made to it.
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injected at document start, so window.__korvale exists before the page's own scripts run. Top
  // frame only: documents in nested frames do not get the object.
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-received::korvale", G_CALLBACK(&PageView::on_message),
                   this);
  webkit_user_content_manager_register_script_message_handler(content, "korvale");
  if (startup_trace::enabled())
    trace_page_steps(content);

  // Built with g_object_new because the context and the content manager can be set only at
  // construction. The view holds its own references to both, so the ones made here are released
  // next.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(context);

  // Painted until the page draws, so the window never flashes white.
  const GdkRGBA background{options_.background.red / 255.0, options_.background.green / 255.0,
                           options_.background.blue / 255.0, options_.background.alpha / 255.0};
  // GDK colour channels run from 0 to 1, so a channel of 51 becomes 51 / 255.0 = 0.2.
  webkit_web_view_set_background_color(view_, &background);

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, options_.developer_tools);
  // Scripts cannot open windows on their own; a window asked for by a user action still reaches
  // on_decide_policy.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Development builds also print the page's console messages, so page failures show in the log.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options_.developer_tools);

  // Connected before load_start_page() is called, so the first navigation is judged by the same
  // rule as later ones.
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&PageView::on_decide_policy), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(&PageView::on_script_dialog), this);
  if (startup_trace::enabled())
    trace_load_steps(view_);
}

void PageView::load_start_page() {
  webkit_web_view_load_uri(view_, options_.start_url.c_str());
}

bool PageView::is_own(std::string_view uri) const {
  return uri == options_.own_origin || has_prefix(uri, options_.own_origin + "/");
}

void PageView::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<PageView*>(self)->serve(request);
}

// Answers one request of the page's scheme: 404 when no asset has the path, 500 with the error
// text when its bytes cannot be read, otherwise 200 with the asset's media type. A null path is
// looked up as "/".
void PageView::serve(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (startup_trace::enabled())
    startup_trace::mark(fmt::format("requested {}", path != nullptr ? path : "/"));
  const assets::EmbeddedAsset* asset =
      assets::find_asset(options_.assets, path != nullptr ? path : "/");
  if (asset == nullptr)
    return finish_with_text(request, 404, "Not Found", "not found\n");
  auto bytes = asset_bytes(*asset);
  if (!bytes) {
    logging::logger("korvale::shell")->error("{}", bytes.error().text());
    return finish_with_text(request, 500, "Internal Server Error", bytes.error().text() + "\n");
  }
  // asset_bytes hands over a reference, which is released at the end of this function; the stream
  // keeps its own.
  GBytes* data = *bytes;
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  // Copied into a string to have the terminating zero that the C call needs.
  const std::string media_type(asset->media_type);
  webkit_uri_scheme_response_set_content_type(response, media_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  if (startup_trace::enabled())
    startup_trace::mark(fmt::format("served {} ({} bytes)", path, g_bytes_get_size(data)));
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

void PageView::on_message(WebKitUserContentManager*, WebKitJavascriptResult* message,
                          gpointer self) {
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  if (!jsc_value_is_string(value)) {
    logging::logger("korvale::shell")->warn("ignored a page message that is not text");
    return;
  }
  gchar* text = jsc_value_to_string(value);
  // receive() takes a std::string, so it works on a copy and the C text can be freed once it
  // returns.
  static_cast<PageView*>(self)->receive(text);
  g_free(text);
}

// Checks a call in stages: one without a usable id is logged and dropped, one with an id but a
// wrong shape is answered with an error so the page's promise settles, and a well-formed one goes
// to the dispatcher with a responder bound to its id.
void PageView::receive(const std::string& text) {
  const Json message = Json::parse(text, nullptr, false);
  // Text that is not JSON, or not an object, ends up with a null id and takes the same way out as
  // a missing one.
  const Json id = message.is_object() ? message.value("id", Json()) : Json();
  if (!id.is_string() && !id.is_number_integer()) {
    // Without an id there is nobody to answer.
    logging::logger("korvale::shell")->warn("ignored a page message without a call id");
    return;
  }
  const Json name = message.value("cmd", Json());
  Json args = message.value("args", Json::object());
  // Missing and null arguments both count as an empty object; an array or a plain value is refused
  // below.
  if (args.is_null())
    args = Json::object();
  if (!name.is_string() || !args.is_object()) {
    send_answer(id, CommandError::message("invalid call: needs a command name and an argument "
                                          "object"));
    return;
  }
  // The origin is judged by the address the view shows when the message arrives, not by anything
  // the message says. A view without an address does not count as the own page.
  const char* uri = webkit_web_view_get_uri(view_);
  const bool own_page = uri != nullptr && is_own(uri);
  // The answer may come from another thread, while the view must be used on the main one, hence
  // the hop. The closures hold a bare pointer to this view, so it must outlive calls still waiting
  // for an answer.
  Responder responder([this, id](Result<Json> answer) {
    run_on_main([this, id, answer = std::move(answer)] { send_answer(id, answer); });
  });
  startup_trace::mark_once("first command called");
  dispatch_(name.get<std::string>(), args, own_page, std::move(responder));
}

void PageView::run_script(const std::string& script) {
  // Evaluation is asynchronous, and without a callback its result and any script error are not
  // reported back here. The length is in bytes.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void PageView::send_answer(const Json& id, const Result<Json>& answer) {
  startup_trace::mark_once("first command answered");
  // Success carries the value, failure the error text; the page tells them apart by the boolean
  // sent with it.
  const Json value = answer.ok() ? answer.value() : Json(answer.error().text());
  // A failure's stable code, when it has one, goes beside its text for the page to word it.
  Json failure = Json::object();
  if (!answer.ok())
    add_error_code(failure, answer.error());
  // The arguments are pasted in as JSON: id "ab:1" answered with 5 becomes __answer("ab:1", true,
  // 5, {}). The leading test makes the script do nothing in a document that lacks the bridge.
  run_script(fmt::format("window.__korvale && window.__korvale.__answer({}, {}, {}, {});",
                         script_json(id), answer.ok() ? "true" : "false", script_json(value),
                         script_json(failure)));
}

void PageView::send_event(std::string_view event, const Json& payload) {
  // The event name is quoted as JSON too, so quotes or backslashes in it cannot break the script.
  run_script(fmt::format("window.__korvale && window.__korvale.__emit({}, {});",
                         script_json(Json(std::string(event))), script_json(payload)));
}

Result<Json> PageView::run(bridge::WebviewOperation operation) {
  using Op = bridge::WebviewOperation;
  // GTK allocates in logical pixels and the answers are in physical ones: 800 by 600 at scale 2 is
  // reported as 1600 by 1200.
  const int scale = gtk_widget_get_scale_factor(widget());
  GtkAllocation area;
  gtk_widget_get_allocation(widget(), &area);
  switch (operation) {
    case Op::kList:
      return Json::array({Json{{"label", "main"}, {"windowLabel", "main"}}});
    case Op::kPosition:
      return Json{{"x", area.x * scale}, {"y", area.y * scale}};
    case Op::kSize:
      return Json{{"width", area.width * scale}, {"height", area.height * scale}};
    case Op::kToggleDevtools:
      return toggle_developer_tools();
  }
  return Json(nullptr);  // not reached: the switch names every operation
}

Result<Json> PageView::toggle_developer_tools() {
  if (!options_.developer_tools)
    return CommandError::message("the developer tools are not enabled in this build");
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  // The inspector has a view of its own only while it is open, so a null one means it has to be
  // shown.
  if (webkit_web_inspector_get_web_view(inspector) != nullptr)
    webkit_web_inspector_close(inspector);
  else
    webkit_web_inspector_show(inspector);
  return Json(nullptr);
}

// Returning FALSE leaves a decision to WebKit's default handling; TRUE says it has been settled
// here. New-window requests are refused in the view whatever their address, even one of the page's
// own, and passed to the external opener.
gboolean PageView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) {
  auto* page = static_cast<PageView*>(self);
  // Other decisions, such as those on responses, are not navigation decisions, so the cast below
  // would not be valid for them.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = target != nullptr ? target : "";
  const std::string scheme = scheme_of(uri);
  // The page stays the application's own: in-page documents load, while a document from
  // elsewhere (a link, a dropped file) is never shown in the window.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (page->is_own(uri) || scheme == "about" || scheme == "data" || scheme == "blob"))
    return FALSE;
  webkit_policy_decision_ignore(decision);
  // A navigation is passed outside only when the user caused it: a clicked link goes to the
  // opener, while a script sending the page elsewhere is just stopped.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
      webkit_navigation_action_is_user_gesture(action))
    page->open_external_(uri);
  return TRUE;
}

gboolean PageView::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  // TRUE tells WebKit the dialog has been dealt with; FALSE makes it show its own.
  return show_script_dialog(static_cast<PageView*>(self)->dialog_parent_, dialog) ? TRUE : FALSE;
}

}  // namespace korvale::shell
