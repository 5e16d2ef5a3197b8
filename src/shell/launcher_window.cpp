/*
 * Builds the window with its web view and connects them to the core. A call from the page is
 * labelled with its origin and dispatched to the core together with its responder; a link leaving
 * the page is checked against the allow-list before the system gets it. The constructor attaches
 * the finished view to the desktop and the event channel, and show() then starts the load.
 */
#include "shell/launcher_window.h"

#include <glib.h>

#include "app/logging.h"
#include "bridge/startup_trace.h"
#include "shell/gtk.system.h"

namespace korvale::shell {
namespace {

// Set by the build: the window loads the page from its development server.
constexpr bool kDevServer = KORVALE_DEV_SERVER_BUILD;

PageViewOptions page_options(const bridge::AppConfig& config,
                             std::span<const assets::EmbeddedAsset> page) {
  PageViewOptions options;
  options.assets = page;
  options.background = config.window.background;
  const std::string& identifier = config.identity.identifier;
  // Data and cache sit in per-user folders named after the identifier, so changing it makes the
  // page start with empty storage.
  options.data_folder = std::string(g_get_user_data_dir()) + "/" + identifier;
  options.cache_folder = std::string(g_get_user_cache_dir()) + "/" + identifier;
  if (kDevServer) {
    options.start_url = config.dev_url + "/";
    // The origin has no trailing slash, because PageView::is_own adds one itself when it compares
    // addresses.
    options.own_origin = config.dev_url;
  } else {
    options.start_url = std::string(kPageOrigin) + "/" + config.window.start_page;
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

LauncherWindow::LauncherWindow(const bridge::PageCore& core,
                               std::span<const assets::EmbeddedAsset> page, GtkDesktop& desktop,
                               PageEvents& events)
    : core_(core), window_(core.config().window, assets::icon_assets()) {
  // This is a view, not a copy: the text behind it must stay alive as long as the handler below,
  // which captures it.
  const std::string_view label = core_.config().window.label;
  page_ = std::make_unique<PageView>(
      page_options(core_.config(), page),
      [this, label](std::string_view name, const Json& args, bool own_page, Responder responder) {
        const auto origin = own_page ? bridge::CallOrigin::own_page_in(label)
                                     : bridge::CallOrigin::other_page_in(label);
        core_.dispatch(name, args, origin, std::move(responder));
      },
      [this](std::string_view url) { open_external(url); }, window_.gtk());
  // Both attachments take a reference to the view, so they have to come after page_ is set.
  desktop.attach(window_, *page_);
  events.attach(*page_);
  // Closing the window ends the program.
  g_signal_connect(window_.gtk(), "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer) { end_process(0); }), nullptr);
}

void LauncherWindow::show() {
  window_.show(page_->widget());
  startup_trace::mark("window shown");
  page_->load_start_page();
}

void LauncherWindow::open_external(std::string_view url) {
  if (!core_.permissions().url_allowed("opener.open_url", url)) {
    logging::logger("korvale::shell")->warn("not opening {}: not on the allow-list", url);
    return;
  }
  // No page call is waiting for this result, so a failure is only logged.
  if (auto opened = open_with_default_handler(url); !opened)
    logging::logger("korvale::shell")->warn("{}", opened.error().text());
}

}  // namespace korvale::shell
