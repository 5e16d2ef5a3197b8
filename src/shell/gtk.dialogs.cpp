/*
 * Shows GTK message dialogs that return to the caller at once and deliver the answer later, from
 * the response signal. Facility requests answer a Responder, while the page's own dialogs answer a
 * WebKit script dialog; both build their widget with new_dialog. Whatever the answer needs is
 * handed to the signal connection, whose destroy callback releases it once the dialog is gone.
 */
#include "shell/gtk.dialogs.h"

#include <memory>

namespace korvale::shell {
namespace {

GtkMessageType message_type(const std::string& level) {
  if (level == "warning")
    return GTK_MESSAGE_WARNING;
  if (level == "error")
    return GTK_MESSAGE_ERROR;
  // Any other level, an empty one included, shows as information.
  return GTK_MESSAGE_INFO;
}

GtkWidget* new_dialog(GtkWindow* parent, GtkMessageType type, const char* title,
                      const char* message) {
  // The text goes through a %s format, so a percent sign in it is shown as written. The callers
  // add the buttons themselves.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      GTK_BUTTONS_NONE, "%s", message);
  gtk_window_set_title(GTK_WINDOW(dialog), title);
  return dialog;
}

struct PendingDialog {
  bridge::DialogKind kind;
  Responder responder;
};

}  // namespace

void show_message_dialog(GtkWindow* parent, bridge::DialogRequest request, Responder responder) {
  GtkWidget* dialog = new_dialog(parent, message_type(request.level), request.title.c_str(),
                                 request.message.c_str());
  const char* ok = request.kind == bridge::DialogKind::kAsk ? "_Yes" : "_OK";
  const char* cancel = request.kind == bridge::DialogKind::kAsk ? "_No" : "_Cancel";
  // A plain message gets the accept button alone. Labels in the request replace the defaults,
  // where the underscore marks the keyboard mnemonic.
  if (request.kind != bridge::DialogKind::kMessage)
    gtk_dialog_add_button(GTK_DIALOG(dialog),
                          request.cancel_label ? request.cancel_label->c_str() : cancel,
                          GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), request.ok_label ? request.ok_label->c_str() : ok,
                        GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);

  // The request is gone by the time the user answers, so the kind and the responder move to the
  // heap.
  auto* pending = new PendingDialog{request.kind, std::move(responder)};
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        auto* state = static_cast<PendingDialog*>(data);
        // Closing the dialog arrives as a different response code from GTK_RESPONSE_ACCEPT, which
        // makes the answer false.
        if (state->kind == bridge::DialogKind::kMessage)
          state->responder.respond(Json(nullptr));
        else
          state->responder.respond(Json(response == GTK_RESPONSE_ACCEPT));
        // Comes last, because destroying the dialog ends the connection that owns state.
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      pending, [](gpointer data, GClosure*) { delete static_cast<PendingDialog*>(data); },
      G_CONNECT_DEFAULT);
  gtk_widget_show(dialog);
}

bool show_script_dialog(GtkWindow* parent, WebKitScriptDialog* script_dialog) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script_dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM)
    return false;
  GtkWidget* dialog = new_dialog(
      parent, type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
      gtk_window_get_title(parent), webkit_script_dialog_get_message(script_dialog));
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);

  // The web view waits for close(); the dialog object stays alive until then.
  webkit_script_dialog_ref(script_dialog);
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        auto* script = static_cast<WebKitScriptDialog*>(data);
        // The result must be set before close() lets the page's script go on, and only a confirm
        // dialog has one.
        if (webkit_script_dialog_get_dialog_type(script) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
          webkit_script_dialog_confirm_set_confirmed(script, response == GTK_RESPONSE_ACCEPT);
        webkit_script_dialog_close(script);
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      script_dialog,
      [](gpointer data, GClosure*) {
        // Gives back the reference taken before connecting.
        webkit_script_dialog_unref(static_cast<WebKitScriptDialog*>(data));
      },
      G_CONNECT_DEFAULT);
  gtk_widget_show(dialog);
  return true;
}

}  // namespace korvale::shell
