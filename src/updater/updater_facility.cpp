/*
 * Runs the updater's check and install as background tasks and turns their results into JSON
 * answers. Each method moves its responder into a task, and each path through the task answers it
 * once, with an error or a value. Download steps go to the event sink in between.
 */
#include "updater/updater_facility.h"

#include <memory>

#include "common/warnings.h"

namespace korvale::updater {

UpdaterFacility::UpdaterFacility(UpdaterSettings settings, EventSink& events)
    : updater_(std::move(settings)), events_(events) {}

void UpdaterFacility::check(Responder responder) {
  // std::function needs a copyable callable, so the one-shot responder travels behind a pointer.
  auto pending = std::make_shared<Responder>(std::move(responder));
  tasks_.spawn([this, pending] {
    auto offer = updater_.check();
    if (!offer) {
      pending->respond(std::move(offer).error());
      return;
    }
    // installable() is asked in the task as well, so the page learns with the offer whether it can
    // be installed here.
    pending->respond(offer->has_value() ? update_json(**offer, updater_.settings().current_version,
                                                      updater_.installable())
                                        : Json(nullptr));
  });
}

void UpdaterFacility::download_and_install(Responder responder) {
  auto pending = std::make_shared<Responder>(std::move(responder));
  tasks_.spawn([this, pending] {
    auto installed = updater_.download_and_install([this](const DownloadEvent& event) {
      events_.emit(kDownloadEvent, download_event_json(event));
    });
    if (!installed) {
      // The text is read before the next line moves the error into the answer.
      journal("self-update failed: " + installed.error().text());
      pending->respond(std::move(installed).error());
      return;
    }
    journal("self-update installed; the launcher restarts");
    pending->respond(Json(nullptr));
  });
}

}  // namespace korvale::updater
