// Sends the log messages of GLib, GTK and WebKit to the process-wide logger: the log domain
// ("Gtk", "GLib-GObject", …) becomes the target, so the same filter applies to them as to every
// other record.
// Thread-safety: call once at start, before GTK is initialised; messages may come from any
// thread afterwards.
#pragma once

namespace korvale::shell {

void route_glib_logs_to_logger();

}  // namespace korvale::shell
