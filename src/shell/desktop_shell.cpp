/*
 * Joins the main window to its web view and answers the calls the page makes. A call enters
 * through the callback given to the PageView, must come from the own page, and is then offered to
 * the routes and last to the facilities; if nobody takes it, the page gets an error. Events go the
 * other way, over the main thread to the page. The remaining methods pass facility operations on
 * to the window, the web view or the system.
 */
#include "shell/desktop_shell.h"

#include <glib.h>

#include "app/command_handler.h"
#include "app/logging.h"
#include "shell/gtk.dialogs.h"
#include "shell/gtk.system.h"

namespace korvale::shell {
namespace {

// Set by the build: the window loads the page from its development server.
constexpr bool kDevServer = KORVALE_DEV_SERVER_BUILD;

PageViewOptions page_options(const AppContext& context) {
  PageViewOptions options;
  options.assets = context.page;
  options.background = context.config.window.background;
  const std::string& identifier = context.config.identity.identifier;
  // The identifier gives this application folders of its own under the user's data and cache
  // directories.
  options.data_folder = std::string(g_get_user_data_dir()) + "/" + identifier;
  options.cache_folder = std::string(g_get_user_cache_dir()) + "/" + identifier;
  if (kDevServer) {
    options.start_url = context.config.dev_url + "/";
    options.own_origin = context.config.dev_url;
  } else {
    options.start_url = std::string(kPageOrigin) + "/" + context.config.window.start_page;
    options.own_origin = kPageOrigin;
  }
#ifdef NDEBUG
  options.developer_tools = false;
#else
  options.developer_tools = true;
#endif
  return options;
}

}  // namespace

// Members initialise in declaration order, so context_ is filled before window_ and facilities_
// read it; the parameter has been moved from by then. state and listeners are kept as references
// and must outlive the shell.
DesktopShell::DesktopShell(AppContext context, std::vector<std::string> facilities,
                           facilities::ManagedState& state, facilities::EventListeners& listeners,
                           std::vector<CallRoute> routes)
    : context_(std::move(context)),
      state_(state),
      listeners_(listeners),
      routes_(std::move(routes)),
      window_(context_.config.window, context_.icons),
      facilities_(context_.permissions, *this, std::move(facilities)) {
  page_ = std::make_unique<PageView>(
      page_options(context_),
      [this](std::string_view name, const Json& args, bool own_page, Responder responder) {
        dispatch(name, args, own_page, std::move(responder));
      },
      [this](std::string_view url) { open_external(url); }, window_.gtk());
  // Closing the window ends the program.
  g_signal_connect(window_.gtk(), "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer) { end_process(0); }), nullptr);
}

void DesktopShell::start(const std::function<void()>& setup) {
  window_.show(page_->widget());
  page_->load_start_page();
  // Calling an empty std::function throws, so a caller without setup work may pass one.
  if (setup)
    setup();
}

void DesktopShell::dispatch(std::string_view name, const Json& args, bool own_page,
                            Responder responder) {
  // Only the application's own page may call anything at all.
  if (!own_page)
    return responder.respond(CommandError::message(facilities::not_allowed_text(name)));
  // The first route to return true ends the search, so an earlier route hides a later one, or a
  // facility, that takes the same name.
  for (const CallRoute& route : routes_) {
    if (route(name, args, responder))
      return;
  }
  if (facilities_.handle(name, args, facilities::CallOrigin{context_.config.window.label, true},
                         responder))
    return;
  responder.respond(CommandError::message(command_not_found_text(name)));
}

void DesktopShell::deliver_event(std::optional<std::string_view> target, std::string_view event,
                                 const Json& payload) {
  if (target && *target != context_.config.window.label)
    return;
  // The task may run after this call has returned, so it holds copies of the name and payload.
  // Listeners are checked when it runs, not when it is queued.
  run_on_main([this, event = std::string(event), payload] {
    if (listeners_.listened(event))
      page_->send_event(event, payload);
  });
}

Result<Json> DesktopShell::window_query(std::string_view operation) {
  return window_.query(operation);
}

Result<Json> DesktopShell::webview_query(std::string_view operation) {
  return page_->query(operation);
}

void DesktopShell::show_dialog(facilities::DialogRequest request, Responder responder) {
  show_message_dialog(window_.gtk(), std::move(request), std::move(responder));
}

Result<void> DesktopShell::open_with_system(std::string_view uri) {
  return open_with_default_handler(uri);
}

Result<void> DesktopShell::reveal_in_folder(std::string_view path) {
  return reveal_in_file_manager(path);
}

Result<void> DesktopShell::exit_process(int code) {
  end_process(code);
}

Result<void> DesktopShell::restart_process() {
  return restart_program();
}

void DesktopShell::open_external(std::string_view url) {
  // This path starts in the web view and bypasses dispatch, so it checks the allow-list itself.
  // There is no responder either, which leaves the log as the only place for a failure.
  if (!context_.permissions.url_allowed("opener.open_url", url)) {
    logging::logger("korvale::shell")->warn("not opening {}: not on the allow-list", url);
    return;
  }
  if (auto opened = open_with_default_handler(url); !opened)
    logging::logger("korvale::shell")->warn("{}", opened.error().text());
}

}  // namespace korvale::shell
