// The facility operations: argument decoding and the shape of each answer. Whatever needs a
// window, a dialog or the system is delegated to the desktop, the self-update to the updater
// facility.
#include <cstdint>

#include <fmt/format.h>

#include "app/args.h"
#include "bridge/facility_table.h"
#include "bridge/updater_facility.h"
#include "build_config.h"

namespace korvale::bridge {
namespace {

// Turns a desktop result that carries no value into a page answer: null on success, the error
// unchanged on failure.
Result<Json> to_null(Result<void> result) {
  if (!result.ok())
    return std::move(result).error();
  return Json(nullptr);
}

// Reads the "event" argument and checks its characters. The listen, unlisten and emit operations
// all go through here, so they accept the same names.
Result<std::string> event_name(const ArgReader& reader) {
  auto event = reader.required<std::string>("event");
  if (event.ok() && !is_valid_event_name(*event)) {
    return CommandError::message(
        "invalid event name: only letters, digits, '-', '/', ':' and '_' are allowed");
  }
  return event;
}

// The target of emit_to: a window label, or an object that names one under "label".
Result<std::string> event_target(const FacilityCall& call) {
  // An absent target becomes null, which fits neither accepted form and so ends in the error
  // below. The string "main" and the object {"label": "main"} both give "main".
  const Json target = call.args.value("target", Json());
  if (target.is_string())
    return target.get<std::string>();
  if (target.is_object() && target.value("label", Json()).is_string())
    return target["label"].get<std::string>();
  return CommandError::message(
      fmt::format("invalid args `target` for command `{}`: expected a window label", call.name));
}

// Builds the desktop's request from the page's arguments and stops at the first bad one. The
// dialog's kind comes from the table row, while the argument called "kind" is the severity level.
// The row must carry a DialogKind, or std::get throws.
Result<DialogRequest> dialog_request(const FacilityCall& call) {
  const ArgReader reader(call.name, call.args);
  DialogRequest request;
  request.kind = std::get<DialogKind>(call.entry.desktop);
  auto message = reader.required<std::string>("message");
  if (!message)
    return std::move(message).error();
  request.message = std::move(*message);
  auto title = reader.optional<std::string>("title");
  if (!title)
    return std::move(title).error();
  // Without a title the dialog shows the product name.
  request.title = title->value_or(call.deps.page.identity().product_name);
  auto level = reader.optional<std::string>("kind");
  if (!level)
    return std::move(level).error();
  request.level = level->value_or("info");
  // Refusing other levels here means that the desktop receives one of these three; "warn", for
  // example, ends in the error.
  if (request.level != "info" && request.level != "warning" && request.level != "error") {
    return CommandError::message(fmt::format(
        "invalid args `kind` for command `{}`: unknown variant `{}`, expected one of `info`, "
        "`warning`, `error`",
        call.name, request.level));
  }
  auto ok_label = reader.optional<std::string>("okLabel");
  if (!ok_label)
    return std::move(ok_label).error();
  // An absent label stays an empty optional, so the desktop can tell it from a label that the page
  // chose.
  request.ok_label = std::move(*ok_label);
  auto cancel_label = reader.optional<std::string>("cancelLabel");
  if (!cancel_label)
    return std::move(cancel_label).error();
  request.cancel_label = std::move(*cancel_label);
  return request;
}

}  // namespace

void app_name_operation(const FacilityCall& call, Responder responder) {
  responder.respond(Json(call.deps.page.identity().product_name));
}

void app_version_operation(const FacilityCall& call, Responder responder) {
  responder.respond(Json(call.deps.page.identity().version));
}

void app_identifier_operation(const FacilityCall& call, Responder responder) {
  responder.respond(Json(call.deps.page.identity().identifier));
}

// The program runs from its build folder or an unpacked copy: no installer package kind.
void app_package_kind_operation(const FacilityCall&, Responder responder) {
  responder.respond(Json(nullptr));
}

void app_shell_version_operation(const FacilityCall&, Responder responder) {
  responder.respond(Json(build::version()));
}

void app_supports_multiple_windows_operation(const FacilityCall&, Responder responder) {
  responder.respond(Json(false));
}

// Answers with the new listener's id, which the page must send back together with the same event
// name to remove it.
void event_listen_operation(const FacilityCall& call, Responder responder) {
  auto event = event_name(ArgReader(call.name, call.args));
  if (!event)
    return responder.respond(std::move(event).error());
  responder.respond(Json(call.deps.page.listeners().listen(*event)));
}

void event_unlisten_operation(const FacilityCall& call, Responder responder) {
  const ArgReader reader(call.name, call.args);
  auto event = event_name(reader);
  if (!event)
    return responder.respond(std::move(event).error());
  // The id is read as signed and converted below: -1 becomes 2^64 - 1, far above the ids handed
  // out, and is then treated like a listener that is already gone.
  auto id = reader.required<std::int64_t>("eventId");
  if (!id)
    return responder.respond(std::move(id).error());
  // Removing a listener that is already gone is not an error: the page may unlisten twice.
  call.deps.page.listeners().unlisten(*event, static_cast<std::uint64_t>(*id));
  responder.respond(Json(nullptr));
}

void event_emit_operation(const FacilityCall& call, Responder responder) {
  auto event = event_name(ArgReader(call.name, call.args));
  if (!event)
    return responder.respond(std::move(event).error());
  // Passes no target label, unlike event_emit_to_operation. A call without a payload delivers
  // null.
  call.deps.page.deliver_event(std::nullopt, *event, call.args.value("payload", Json()));
  responder.respond(Json(nullptr));
}

// The target is checked before the event name, so a call with both wrong is told about the target,
// and nothing is delivered unless both are good.
void event_emit_to_operation(const FacilityCall& call, Responder responder) {
  auto target = event_target(call);
  if (!target)
    return responder.respond(std::move(target).error());
  auto event = event_name(ArgReader(call.name, call.args));
  if (!event)
    return responder.respond(std::move(event).error());
  call.deps.page.deliver_event(*target, *event, call.args.value("payload", Json()));
  responder.respond(Json(nullptr));
}

// Serves all the window rows of the table: the row's desktop value says which operation to carry
// out. A row that pairs this function with another type of value would make std::get throw.
void window_operation(const FacilityCall& call, Responder responder) {
  responder.respond(
      call.deps.desktop.window_operation(std::get<WindowOperation>(call.entry.desktop)));
}

// Works like window_operation, but its rows must carry a WebviewOperation.
void webview_operation(const FacilityCall& call, Responder responder) {
  responder.respond(
      call.deps.desktop.webview_operation(std::get<WebviewOperation>(call.entry.desktop)));
}

void dialog_operation(const FacilityCall& call, Responder responder) {
  auto request = dialog_request(call);
  if (!request)
    return responder.respond(std::move(request).error());
  // The responder goes to the desktop, which answers once the user closes the dialog, so this
  // function must not answer after this call.
  call.deps.desktop.show_dialog(std::move(*request), std::move(responder));
}

// The router has already compared a string "url" with the allow-list, because the table row names
// that argument.
void open_url_operation(const FacilityCall& call, Responder responder) {
  auto url = ArgReader(call.name, call.args).required<std::string>("url");
  if (!url)
    return responder.respond(std::move(url).error());
  responder.respond(to_null(call.deps.desktop.open_with_system(*url)));
}

void reveal_item_operation(const FacilityCall& call, Responder responder) {
  auto path = ArgReader(call.name, call.args).required<std::string>("path");
  if (!path)
    return responder.respond(std::move(path).error());
  responder.respond(to_null(call.deps.desktop.reveal_in_folder(*path)));
}

// Ends in the same desktop call as open_url_operation, but takes its address from "path". The
// table row names the same key for the allow-list check, so the two must change together.
void shell_open_operation(const FacilityCall& call, Responder responder) {
  auto path = ArgReader(call.name, call.args).required<std::string>("path");
  if (!path)
    return responder.respond(std::move(path).error());
  responder.respond(to_null(call.deps.desktop.open_with_system(*path)));
}

void process_exit_operation(const FacilityCall& call, Responder responder) {
  auto code = ArgReader(call.name, call.args).optional<std::int64_t>("code");
  if (!code)
    return responder.respond(std::move(code).error());
  // An absent code means 0. Cut to one byte, 256 would also read as 0 and look like success, hence
  // the range check.
  const std::int64_t value = code->value_or(0);
  // Exit statuses are one byte wide; anything else would be silently truncated.
  if (value < 0 || value > 255) {
    return responder.respond(CommandError::message(fmt::format(
        "invalid args `code` for command `{}`: the exit code must be 0 to 255", call.name)));
  }
  // exit_process returns only when the process could not be ended, so the answer sent here is in
  // practice its error.
  responder.respond(to_null(call.deps.desktop.exit_process(static_cast<int>(value))));
}

// As with exiting, an answer is sent only if the restart did not happen.
void process_restart_operation(const FacilityCall& call, Responder responder) {
  responder.respond(to_null(call.deps.desktop.restart_process()));
}

// The update operations hand the call to the program's one UpdaterFacility, which runs it off the
// calling thread.
void updater_check_operation(const FacilityCall& call, Responder responder) {
  // The responder moves along with the call, so the facility owes the answer from here on.
  call.deps.updater.check(std::move(responder));
}

void updater_download_and_install_operation(const FacilityCall& call, Responder responder) {
  call.deps.updater.download_and_install(std::move(responder));
}

}  // namespace korvale::bridge
