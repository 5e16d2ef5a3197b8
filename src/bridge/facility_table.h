// The table of the shell's facility operations: name ("<facility>.<operation>"), the permission
// that governs it, the argument that carries an address checked against that permission's URL
// allow-list, the function that runs it and, for what the desktop carries out, the typed
// operation it hands the desktop. The permission gate runs before the table is
// consulted, so an operation that the permission set does not grant is refused even when it is
// listed here; a granted operation that is not listed is not found. Adding an operation is one
// row here plus its function.
#pragma once

#include <span>
#include <string_view>
#include <variant>

#include "bridge/desktop.h"
#include "bridge/page_side.h"
#include "common/json.h"
#include "runtime/responder.h"

namespace korvale::bridge {

class UpdaterFacility;

// What an operation may use besides its arguments, passed explicitly.
struct FacilityDeps {
  PageSide& page;
  Desktop& desktop;
  UpdaterFacility& updater;
};

// What a row hands the desktop: a window or web view operation, the kind of dialog, or nothing.
using DesktopOperation =
    std::variant<std::monostate, WindowOperation, WebviewOperation, DialogKind>;

struct FacilityOperationEntry;

struct FacilityCall {
  std::string_view name;  // "window.inner_size"
  const FacilityOperationEntry& entry;
  const Json& args;
  const FacilityDeps& deps;
};

// Runs one operation and answers exactly once through `responder`, now or later.
using FacilityOperation = void (*)(const FacilityCall& call, Responder responder);

struct FacilityOperationEntry {
  std::string_view name;
  std::string_view permission;
  std::string_view url_arg;  // empty: the operation opens no address
  FacilityOperation run;
  DesktopOperation desktop = {};
};

// Every operation the shell can run.
std::span<const FacilityOperationEntry> facility_operations();

// The entry named exactly `name`, or nullptr.
const FacilityOperationEntry* find_facility_operation(std::string_view name);

// The name of the row that hands the desktop `operation` ("window.inner_size").
std::string_view facility_operation_name(DesktopOperation operation);

// The facilities built into the shell itself; the others ("opener", "shell", "dialog",
// "updater", "process") exist once registered at start-up.
std::span<const std::string_view> builtin_facilities();

// The operations, grouped by facility.
void app_name_operation(const FacilityCall& call, Responder responder);
void app_version_operation(const FacilityCall& call, Responder responder);
void app_identifier_operation(const FacilityCall& call, Responder responder);
void app_package_kind_operation(const FacilityCall& call, Responder responder);
void app_shell_version_operation(const FacilityCall& call, Responder responder);
void app_supports_multiple_windows_operation(const FacilityCall& call, Responder responder);
void event_listen_operation(const FacilityCall& call, Responder responder);
void event_unlisten_operation(const FacilityCall& call, Responder responder);
void event_emit_operation(const FacilityCall& call, Responder responder);
void event_emit_to_operation(const FacilityCall& call, Responder responder);
void window_operation(const FacilityCall& call, Responder responder);
void webview_operation(const FacilityCall& call, Responder responder);
void dialog_operation(const FacilityCall& call, Responder responder);
void open_url_operation(const FacilityCall& call, Responder responder);
void reveal_item_operation(const FacilityCall& call, Responder responder);
void shell_open_operation(const FacilityCall& call, Responder responder);
void process_exit_operation(const FacilityCall& call, Responder responder);
void process_restart_operation(const FacilityCall& call, Responder responder);
void updater_check_operation(const FacilityCall& call, Responder responder);
void updater_download_and_install_operation(const FacilityCall& call, Responder responder);

}  // namespace korvale::bridge
