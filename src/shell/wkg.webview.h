// PageView: the web view of the main window. It serves the embedded page from the "korvale"
// URI scheme (paths not in the table answer 404), injects the bridge script at the start of
// every document, receives page calls over the script message handler "korvale" and hands each
// to the dispatcher, and sends answers and events back with evaluate_javascript.
// Thread-safety: main thread only (post from other threads with run_on_main()).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "assets/asset_table.h"
#include "bridge/app_config.h"
#include "bridge/desktop.h"
#include "common/json.h"
#include "common/result.h"
#include "runtime/responder.h"

namespace korvale::shell {

// The address under which the embedded page is served.
inline constexpr const char* kPageScheme = "korvale";
inline constexpr const char* kPageOrigin = "korvale://localhost";

struct PageViewOptions {
  std::span<const assets::EmbeddedAsset> assets;
  std::string start_url;   // the embedded start page, or the development server
  std::string own_origin;  // documents from here are the application's own page
  bridge::Rgba background;
  std::string data_folder;   // web storage and the like
  std::string cache_folder;  // caches
  bool developer_tools = false;
};

class PageView {
 public:
  // Receives one page call: its name, its arguments, whether it came from the own page, and
  // the responder through which it must be answered exactly once.
  using Dispatcher =
      std::function<void(std::string_view name, const Json& args, bool own_page, Responder)>;
  // Asked whether an address may be handed to the system's handler, and hands it over.
  using ExternalOpener = std::function<void(std::string_view url)>;

  PageView(PageViewOptions options, Dispatcher dispatch, ExternalOpener open_external,
           GtkWindow* dialog_parent);
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  WebKitWebView* view() const { return view_; }

  void load_start_page();
  // Settles the page's call `id`.
  void send_answer(const Json& id, const Result<Json>& answer);
  // Calls the page's listeners of `event`.
  void send_event(std::string_view event, const Json& payload);
  // Carries out an operation of the web view facility: the list, position and size of the web
  // view, and the developer tools toggle (an error where the build has none).
  Result<Json> run(bridge::WebviewOperation operation);
  // True iff `uri` belongs to the application's own page.
  bool is_own(std::string_view uri) const;

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);

  void serve(WebKitURISchemeRequest* request);
  Result<Json> toggle_developer_tools();
  void receive(const std::string& text);
  void run_script(const std::string& script);

  PageViewOptions options_;
  Dispatcher dispatch_;
  ExternalOpener open_external_;
  GtkWindow* dialog_parent_;
  WebKitWebView* view_ = nullptr;
};

// The bridge script injected at the start of every document.
const char* bridge_script();
// The script injected at the start of the page's document while the start-up trace is on.
const char* startup_trace_script();

// Runs `task` on the main thread: at once when called there, else from its event loop.
void run_on_main(std::function<void()> task);

// The answer, as JSON text that is also a valid script expression: non-ASCII characters are
// escaped and invalid UTF-8 is replaced rather than failing.
std::string script_json(const Json& value);

}  // namespace korvale::shell
