// UpdaterFacility: the self-update as the page meets it, for every transport: the update
// operations the page calls, the shape of their answers and the download steps sent to the page as
// events. Each operation runs as a task of its own, off the calling thread, and answers exactly
// once. The updater itself (src/updater) knows nothing of the page.
// Thread-safety: every member may be called from any thread. The event sink must outlive the
// facility; the destructor waits for running operations.
#pragma once

#include <string_view>

#include "common/json.h"
#include "runtime/event_sink.h"
#include "runtime/responder.h"
#include "runtime/task_runner.h"
#include "updater/updater.h"

namespace korvale::bridge {

// The event that carries download steps to the page (payloads: download_event_json()).
inline constexpr const char* kDownloadEvent = "updater:download";

// What the page receives for an offered release:
// {"version", "currentVersion", "notes", "date", "installable"}; notes and date are null when the
// feed has none; installable is false when the program cannot replace itself (the page then says
// that updates come through the system's package manager).
Json update_json(const updater::Release& release, std::string_view current_version,
                 bool installable);

// The page's event for a download step:
// {"event": "Started", "data": {"contentLength": N or null}}, {"event": "Progress", "data":
// {"chunkLength": N}} or {"event": "Finished", "data": null}.
Json download_event_json(const updater::DownloadEvent& event);

class UpdaterFacility {
 public:
  UpdaterFacility(updater::UpdaterSettings settings, EventSink& events);

  // Answers the offered update as update_json(), or null when there is nothing newer; fails with
  // the check's error text.
  void check(Responder responder);

  // Downloads and installs the offered update, sending every download step as kDownloadEvent
  // before answering null; fails with the error text, the installed program unchanged.
  void download_and_install(Responder responder);

 private:
  updater::Updater updater_;
  EventSink& events_;
  // Declared last so that its destructor waits for running operations before anything else goes.
  TaskRunner tasks_;
};

}  // namespace korvale::bridge
