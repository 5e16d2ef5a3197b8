// Native dialogs: the dialog facility's message, ask and confirm dialogs, and the page's own
// alert() and confirm(), shown as GTK message dialogs over the main window without blocking the
// event loop.
// Thread-safety: main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bridge/desktop.h"
#include "runtime/responder.h"

namespace korvale::shell {

// Shows `request` and answers through `responder` once the user closes the dialog: null for a
// message, true or false for ask and confirm (closing the dialog counts as No / Cancel).
void show_message_dialog(GtkWindow* parent, bridge::DialogRequest request, Responder responder);

// Shows the page's alert() or confirm() as a native dialog. Returns false, leaving the dialog to
// the web view, for the other kinds (prompt, leave-page).
bool show_script_dialog(GtkWindow* parent, WebKitScriptDialog* dialog);

}  // namespace korvale::shell
