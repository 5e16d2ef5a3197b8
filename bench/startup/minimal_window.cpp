// The yardstick of the start-up benchmark: the least a WebKitGTK program can do to show a page.
// One 1200 x 800 window, one web view with WebKit's default settings, one static page read from
// the file named on the command line (no script, no network, no custom scheme). With a colour
// ("#1e1e1e"), the window and the web view show that colour until the page paints, as the
// launcher's do; without one, GTK's window and WebKit's white view show. With
// KORVALE_STARTUP_TRACE=1 it writes the launcher's trace lines for the steps it shares with it.
//
//   minimal_window PAGE.html [COLOUR]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// "startup-trace: <ms since the process was created> ms <step>" on standard error, as the
// launcher writes it; the creation time is field 22 of /proc/self/stat, in clock ticks since boot.
void trace(const char* step) {
  static const bool on = std::getenv("KORVALE_STARTUP_TRACE") != nullptr &&
                         std::strcmp(std::getenv("KORVALE_STARTUP_TRACE"), "1") == 0;
  if (!on)
    return;
  std::ifstream file("/proc/self/stat");
  std::string line;
  std::getline(file, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int number = 3; number < 22; ++number)
    fields >> field;
  double ticks = 0;
  fields >> ticks;
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const double millis = now.tv_sec * 1e3 + now.tv_nsec / 1e6 - ticks * 1e3 / sysconf(_SC_CLK_TCK);
  std::fprintf(stderr, "startup-trace: %.1f ms %s\n", millis, step);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED)
    trace("load committed");
  else if (event == WEBKIT_LOAD_FINISHED)
    trace("load finished");
}

void paint_background(GtkWidget* window, WebKitWebView* view, const GdkRGBA& colour) {
  GtkCssProvider* css = gtk_css_provider_new();
  gchar* text = gdk_rgba_to_string(&colour);
  const std::string rule = std::string("window { background-color: ") + text + "; }";
  g_free(text);
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  webkit_web_view_set_background_color(view, &colour);
}

}  // namespace

int main(int argc, char** argv) {
  trace("main entered");
  gtk_init(&argc, &argv);
  trace("GTK ready");
  GdkRGBA background;
  if (argc < 2 || argc > 3 || (argc == 3 && !gdk_rgba_parse(&background, argv[2]))) {
    std::fputs("usage: minimal_window PAGE.html [COLOUR]\n", stderr);
    return 2;
  }
  gchar* page = nullptr;
  GError* error = nullptr;
  if (!g_file_get_contents(argv[1], &page, nullptr, &error)) {
    std::fprintf(stderr, "minimal_window: %s\n", error->message);
    g_error_free(error);
    return 1;
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "minimal window");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = webkit_web_view_new();
  if (argc == 3)
    paint_background(window, WEBKIT_WEB_VIEW(view), background);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  trace("web view created");
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, nullptr);
  g_free(page);
  gtk_widget_show_all(window);
  trace("window shown");
  gtk_main();
  return 0;
}
