// The yardstick of the start-up benchmark: the least a WebKitGTK program can do to show a page.
// One 1200 x 800 window, one web view with WebKit's default settings, one static page read from
// the file named on the command line (no script, no network, no custom scheme).
//
//   minimal_window PAGE.html
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fputs("usage: minimal_window PAGE.html\n", stderr);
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
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, nullptr);
  g_free(page);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
