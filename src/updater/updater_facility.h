// UpdaterFacility: the update operations as the page calls them, for any transport (the desktop
// shell and the loopback bridge). Each operation runs as a task of its own, off the calling
// thread, and answers exactly once.
// Thread-safety: every member may be called from any thread. The event sink must outlive the
// facility; the destructor waits for running operations.
#pragma once

#include "runtime/event_sink.h"
#include "runtime/responder.h"
#include "runtime/task_runner.h"
#include "updater/updater.h"

namespace korvale::updater {

// The event that carries download steps to the page (payloads: download_event_json()).
inline constexpr const char* kDownloadEvent = "updater:download";

class UpdaterFacility {
 public:
  UpdaterFacility(UpdaterSettings settings, EventSink& events);

  // Answers the offered update as update_json(), or null when there is nothing newer; fails with
  // the check's error text.
  void check(Responder responder);

  // Downloads and installs the offered update, sending every download step as kDownloadEvent
  // before answering null; fails with the error text, the installed program unchanged.
  void download_and_install(Responder responder);

 private:
  Updater updater_;
  EventSink& events_;
  // Declared last so that its destructor waits for running operations before anything else goes.
  TaskRunner tasks_;
};

}  // namespace korvale::updater
